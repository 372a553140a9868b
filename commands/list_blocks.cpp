/*
 * Turns a parsed list command into request blocks, each holding a run of consecutive list items.
 * PrepareBlocks checks the parameter and fills a frame; MakeListBlocks then walks the items,
 * deriving each address from the item before it, and gathers them in an open block. CloseBlock
 * measures that block, appends a copy to the caller's vector and clears it for the next run. An
 * error in mid-list leaves the blocks closed so far in that vector, so callers must look at the
 * result code first.
 */
#include <algorithm>

#include "coder/value_fit.h"
#include "commands/command_parser.h"
#include "commands/item_lengths.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

// The length is the span from the first address to the furthest end of an item, not a sum of
// lengths: addresses 10 and 12 with lengths 2 and 1 give 13 - 10 = 3. The first item must
// therefore have the lowest address. A block without items is not pushed.
void CommandParser::CloseBlock(ScriptDynBlock& block, int32_t last_length,
                               const parameter_t& parameter, bool is_read,
                               std::vector<ScriptDynBlock>& blocks) {
    if (block.addresses.empty()) {
        return;
    }
    // every item's units, a late-starting one's extra register included
    int64_t end = int64_t{block.addresses.back()} + last_length;
    for (size_t i = 0; i < block.addresses.size() && i < block.lengths.size(); ++i) {
        end = std::max(end, int64_t{block.addresses[i]} + block.lengths[i]);
    }
    block.length = static_cast<int32_t>(end - block.addresses.front());
    block.area = parameter.area;
    block.pattern_size = parameter.pattern_size;
    block.is_read = is_read;
    blocks.push_back(block);
    ClearBlock(block);
}

int CommandParser::MakeReadPScriptBlock(const parameter_t& parameter,
                                        std::vector<ScriptDynBlock>& blocks) {
    return MakeListBlocks(parameter, true, blocks);
}

// Whether the area can be written is not tested here; MakeWriteListBlocks does that before it
// calls this.
int CommandParser::MakeWritePScriptBlock(const parameter_t& parameter,
                                         std::vector<ScriptDynBlock>& blocks) {
    return MakeListBlocks(parameter, false, blocks);
}

int CommandParser::PrepareBlocks(const parameter_t& parameter, bool is_read,
                                 std::vector<ScriptDynBlock>& blocks, BlockFrame& frame) {
    blocks.clear();
    const RegisterMapInfo* area = find_area(parameter.area);
    const std::vector<int32_t>& limits = is_read ? read_limits : write_limits;
    // A negative area turns into a huge index in the cast, so it fails the size test as well.
    if (area == nullptr || static_cast<size_t>(parameter.area) >= limits.size()) {
        return kParseUnknownArea;
    }
    // pattern_size is 0 for lists and the row width for tables: count 3 gives 3 items with size 0
    // and 6 with size 2. The product is taken in 64 bits so that it cannot overflow.
    const int64_t total = int64_t{parameter.count} * std::max(1, parameter.pattern_size);
    if (total < 1) {
        return kParseDone;
    }
    const auto items = static_cast<size_t>(total);
    // Surplus entries are allowed: WriteP leaves the result name at the end of names.
    if (parameter.data_types.size() < items || parameter.names.size() < items) {
        return kParseBadArgument;
    }
    frame.area = area;
    frame.limit = limits[static_cast<size_t>(parameter.area)];
    frame.items = items;
    return kParseDone;
}

int CommandParser::MakeListBlocks(const parameter_t& parameter, bool is_read,
                                  std::vector<ScriptDynBlock>& blocks) {
    BlockFrame frame;
    const int prepared = PrepareBlocks(parameter, is_read, blocks, frame);
    if (prepared != kParseDone || frame.items == 0) {
        return prepared;
    }
    const PlcConfig* conf = plc_conf();
    const RegisterMapInfo* area = frame.area;
    const size_t items = frame.items;
    const int64_t limit = frame.limit;
    const uint32_t kind = area->area_kind();
    int32_t code0 = parameter.data_types[0];
    // A read of coils uses the one bit code for the whole list, whatever types the parameter
    // holds.
    if (is_read && kind == kKindCoils) {
        code0 = kCodeBitOfBitArea;
    }
    const auto area_index = static_cast<uint32_t>(parameter.area);

    ScriptDynBlock block;
    block.is_read = is_read;
    auto address = static_cast<uint32_t>(parameter.address);
    uint32_t previous = 0;
    for (size_t i = 0; i < items; ++i) {
        // each item keeps its own code: the bits of a list are bits of their own
        const int32_t own = code0 == kCodeBitOfBitArea ? code0 : parameter.data_types[i];
        const auto code = static_cast<uint32_t>(own);
        const int32_t length = ListItemLength(area->kind_at(address), own, address);
        const uint32_t physical = conf->get_physical_address(area_index, code, address);
        const uint32_t extent = conf->get_addr_length(area_index, address, code);
        // The item's last register must lie in the same physical range as its first: physical 100
        // with extent 2 also checks 101. The kNoAddress tests come first so that the marker never
        // enters the sum.
        if (physical == kNoAddress || extent == kNoAddress ||
            !conf->check_continuity(area_index, physical, physical + extent - 1)) {
            return kParseBadArgument;
        }
        if (i > 0 && !conf->check_continuity(area_index, physical, previous)) {
            CloseBlock(block, block.lengths.back(), parameter, is_read, blocks);
        }
        block.read_code = area->read_code;
        block.write_code = area->write_code;
        block.addresses.push_back(static_cast<int32_t>(physical));
        block.user_addresses.push_back(static_cast<int32_t>(address));
        block.lengths.push_back(length);
        block.data_types.push_back(own);
        if (is_read) {
            block.names.push_back(parameter.names[i]);
        } else {
            // A write takes its value from the text in names. The empty entries are added first
            // because ReadNumber fills them through back().
            block.values.push_back(0.0);
            block.names.emplace_back();
            if (!ReadNumber(parameter.names[i], block.values.back(), block.names.back()) ||
                !ValueFitsCode(own, block.values.back())) {
                return kParseBadArgument;
            }
        }
        // the last item is followed by a code 0
        const int32_t next = i + 1 < items ? parameter.data_types[i + 1] : 0;
        address = area->get_next_address(address, code, static_cast<uint32_t>(next));
        // The last item closes the block whatever its span; otherwise the final run would never be
        // pushed.
        if (int64_t{physical} + length - block.addresses.front() > limit || i + 1 == items) {
            CloseBlock(block, length, parameter, is_read, blocks);
        }
        previous = physical;
    }
    return kParseDone;
}

} // namespace OrvaDrivers
