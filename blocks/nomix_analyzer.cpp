/*
 * Grades whether two neighbouring channels can share one read request and keeps each collection
 * block's list of first and latest channel. The register map decides which addresses belong
 * together and supplies the function codes; without a map, no two channels can be joined. A merge
 * keeps the target's first entry and adopts the next block's last.
 */
#include "blocks/nomix_analyzer.h"

#include <cstddef>

#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

void NoMixAnalyzer::SetPlcConf(PlcConfig* conf) {
    if (conf != nullptr) {
        plc_conf = conf;
    }
}

bool NoMixAnalyzer::IsReadableArea(int area) const {
    const RegisterMapInfo* info = plc_conf != nullptr ? plc_conf->find_area(area) : nullptr;
    return info != nullptr && info->read_code != kNoFunctionCode;
}

grade_t NoMixAnalyzer::IsContinuous(const Channel& previous, const Channel& next) {
    if (previous.area != next.area || next.physical_address < previous.physical_address) {
        return kGradeUnmergeable;
    }
    // Summed in 64 bits because an address near the int32_t maximum plus its span would overflow.
    const int64_t previous_end = int64_t{previous.physical_address} + previous.span;
    // The latest channel replaces the block's end entry, so one ending earlier would cut the block
    // short: 10 with span 4 ends at 14, but 11 with span 1 at 12.
    if (previous_end > int64_t{next.physical_address} + next.span) {
        return kGradeUnmergeable;
    }
    // The map is consulted only for an area it holds.
    if (plc_conf == nullptr || !plc_conf->has_area(previous.area) ||
        !plc_conf->check_continuity(static_cast<uint32_t>(previous.area),
                                    static_cast<uint32_t>(previous.physical_address),
                                    static_cast<uint32_t>(next.physical_address))) {
        return kGradeUnmergeable;
    }
    // After 10 with span 2, a channel at 10 or 12 is continuous, while 11 overlaps and 15 leaves a
    // gap.
    if (next.physical_address == previous.physical_address ||
        next.physical_address == previous_end) {
        return kGradeContinuous;
    }
    return kGradeSmallGap;
}

void NoMixAnalyzer::AddChannelToBlock(const Channel& channel, CollectDynBlock& block) {
    if (block.addresses.empty()) {
        block.area = channel.area;
        block.kind = kind;
        const RegisterMapInfo* info =
            plc_conf != nullptr ? plc_conf->find_area(channel.area) : nullptr;
        block.read_code = info != nullptr ? info->read_code : kNoFunctionCode;
        block.write_code = info != nullptr ? info->write_code : kNoFunctionCode;
        block.length = 0;
        block.grade = 0;
        block.is_read = true;
        // room for both listed channels at once, so that a merge never grows them
        block.channels.reserve(2);
        block.addresses.reserve(2);
        block.lengths.reserve(2);
    }
    // Only the first and the latest channel are listed.
    if (block.addresses.size() < 2) {
        block.channels.push_back(channel.index);
        block.addresses.push_back(channel.physical_address);
        block.lengths.push_back(channel.span);
    } else {
        block.channels[1] = channel.index;
        block.addresses[1] = channel.physical_address;
        block.lengths[1] = channel.span;
    }
}

// Area, codes, length and grade stay stale until AddChannelToBlock finds the addresses empty and
// sets them anew.
void NoMixAnalyzer::ClearBlock(CollectDynBlock& block) {
    block.addresses.clear();
    block.channels.clear();
    block.lengths.clear();
}

// next must not be empty, as back() needs an entry. Lists 100, 104 and 108, 110 merge to 100, 110.
void NoMixAnalyzer::MergeDynBlocks(CollectDynBlock& target, const CollectDynBlock& next) {
    if (target.addresses.size() < 2) {
        target.addresses.push_back(next.addresses.back());
        target.channels.push_back(next.channels.back());
        target.lengths.push_back(next.lengths.back());
    } else {
        target.addresses.back() = next.addresses.back();
        target.channels.back() = next.channels.back();
        target.lengths.back() = next.lengths.back();
    }
    // The block that follows target is now the one that followed next, so next's grade applies.
    target.grade = next.grade;
    target.length = GetBlockLength(target);
}

} // namespace OrvaDrivers
