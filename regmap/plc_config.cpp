/*
 * Answers address questions about an area given by index: it finds the area, picks the rule for
 * the configured address, then consults the kind's layout or the area's ranges. Translation goes
 * from the configured address through the rule to a virtual address, and from there through the
 * first range holding it to a physical one. Lookups that fail return a sentinel or false.
 */
#include "regmap/plc_config.h"

#include <algorithm>

#include "regmap/area_kind.h"

namespace OrvaDrivers {

namespace {

const RegisterMapInfo* AreaAt(const PlcConfig& conf, uint32_t area) {
    return area < conf.areas.size() ? &conf.areas[area] : nullptr;
}

} // namespace

uint32_t PlcConfig::get_physical_address(uint32_t area, uint32_t code, uint32_t address) const {
    const RegisterMapInfo* info = AreaAt(*this, area);
    if (info == nullptr) {
        return kNoAddress;
    }
    const int rule = info->_get_lindex(address);
    if (rule < 0) {
        return kNoAddress;
    }
    const datatype_conf& conf = info->type_confs[static_cast<size_t>(rule)];
    const uint32_t kind = conf.area_kind;
    if (kind == kNoAreaKind) {
        return kNoAddress;
    }
    const BitTranslation bits = LayoutOf(kind).bit_translation;
    // The bit number changes the result only under round mode 2, which adds it to the scaled
    // address; modes 0 and 1 ignore it.
    const bool bit_enters =
        bits == BitTranslation::AllCodes ||
        (bits == BitTranslation::BitCodes && SizeClassOf(code) == SizeClass::Bit);
    const uint32_t v =
        bit_enters ? info->get_virtual_addr(address, code) : conf.get_virtual_address(address);
    if (v == kNoAddress) {
        return kNoAddress;
    }
    const auto& ranges = info->address_ranges;
    const auto range = std::find_if(ranges.begin(), ranges.end(), [v](const virtual_address& r) {
        return r.virtual_start <= v && v <= r.virtual_end;
    });
    // The offset within the virtual range carries over: with virtual 100-199 placed at physical 0,
    // v = 105 gives 5.
    return range == ranges.end() ? kNoAddress : v - range->virtual_start + range->physical_start;
}

uint32_t PlcConfig::get_addr_length(uint32_t area, uint32_t address, uint32_t code) const {
    const RegisterMapInfo* info = AreaAt(*this, area);
    if (info == nullptr) {
        return kNoAddress;
    }
    const int rule = info->_get_lindex(address);
    if (rule < 0) {
        return kNoAddress;
    }
    const uint32_t kind = info->type_confs[static_cast<size_t>(rule)].area_kind;
    // The unsigned code widens to 64 bits, so 0xFFFFFFFF falls in the Text class, not among the
    // bits as -1 would.
    return LayoutOf(kind).addr_length[static_cast<int>(SizeClassOf(code))];
}

bool PlcConfig::check_continuity(uint32_t area, uint32_t first, uint32_t second) const {
    const RegisterMapInfo* info = AreaAt(*this, area);
    return info != nullptr && info->check_in_one_block(first, second);
}

uint32_t PlcConfig::area_kind(int area) const {
    const RegisterMapInfo* info = find_area(area);
    return info == nullptr ? kNoAreaKind : info->area_kind();
}

uint32_t PlcConfig::kind_at(int area, uint32_t address) const {
    const RegisterMapInfo* info = find_area(area);
    return info == nullptr ? kNoAreaKind : info->kind_at(address);
}

} // namespace OrvaDrivers
