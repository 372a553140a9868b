#include "regmap/plc_config.h"

#include <algorithm>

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
    // In kind 1, and for bit codes in kinds 2 to 4, the bit number is the code.
    const bool bit_enters =
        kind == 1 || (kind >= 2 && kind <= 4 && code <= static_cast<uint32_t>(kCodeLastBit));
    const uint32_t v =
        bit_enters ? info->get_virtual_addr(address, code) : conf.get_virtual_address(address);
    if (v == kNoAddress) {
        return kNoAddress;
    }
    const auto& ranges = info->address_ranges;
    const auto range = std::find_if(ranges.begin(), ranges.end(), [v](const virtual_address& r) {
        return r.virtual_start <= v && v <= r.virtual_end;
    });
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
    switch (info->type_confs[static_cast<size_t>(rule)].area_kind) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        // Bit codes count as a byte here.
        if (code <= static_cast<uint32_t>(kCodeBcd8)) {
            return 8;
        }
        if (code <= static_cast<uint32_t>(kCodeBcd16)) {
            return 16;
        }
        return code <= static_cast<uint32_t>(kCodeFloat) ? 32 : kNoAddress;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        if (code <= static_cast<uint32_t>(kCodeBcd16)) {
            return 1;
        }
        return code <= static_cast<uint32_t>(kCodeFloat) ? 2 : kNoAddress;
    case 10:
        return 2;
    default:
        return kNoAddress;
    }
}

bool PlcConfig::check_continuity(uint32_t area, uint32_t first, uint32_t second) const {
    const RegisterMapInfo* info = AreaAt(*this, area);
    return info != nullptr && info->check_in_one_block(first, second);
}

uint32_t PlcConfig::area_kind(int area) const {
    const RegisterMapInfo* info = find_area(area);
    return info == nullptr ? kNoAreaKind : info->area_kind();
}

} // namespace OrvaDrivers
