/*
 * Searches the rules and ranges of one area and steps from one item's address to the next. Rules
 * are tried in stored order, so where they overlap the earliest one that can translate the address
 * wins; the layout used for stepping and the kind reported for an address both follow from that
 * choice. Rule lookups take configured addresses, while the block check takes physical ones.
 */
#include "regmap/plc_config.h"

#include "regmap/area_kind.h"

namespace OrvaDrivers {

namespace {

constexpr int kNoRule = -1;
constexpr size_t kNoRange = static_cast<size_t>(-1);

bool Covers(const datatype_conf& rule, uint32_t address) {
    return rule.first_address <= address && address <= rule.last_address;
}

size_t FindPhysicalRange(const std::vector<virtual_address>& ranges, uint32_t address) {
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].physical_start <= address && address <= ranges[i].physical_end) {
            return i;
        }
    }
    return kNoRange;
}

bool InRange(uint32_t code, uint32_t first, uint32_t last) {
    return first <= code && code <= last;
}

} // namespace

// Covering the address is not enough. A rule in exact mode with ratio 0.5 turns address 3 into
// 1.5, which has no translation, so the search goes on to later rules.
int RegisterMapInfo::_get_lindex(uint32_t address) const {
    for (size_t i = 0; i < type_confs.size(); ++i) {
        if (Covers(type_confs[i], address) &&
            type_confs[i].get_virtual_address(address) != kNoAddress) {
            return static_cast<int>(i);
        }
    }
    return kNoRule;
}

// Searches like _get_lindex but translates with the bit: in exact mode, ratio 16 and offset 0 take
// address 3, bit 5 to 48 + 5 = 53.
uint32_t RegisterMapInfo::get_virtual_addr(uint32_t address, uint32_t bit) const {
    for (const auto& rule : type_confs) {
        if (!Covers(rule, address)) {
            continue;
        }
        const uint32_t v = rule.get_virtual_address(address, bit);
        if (v != kNoAddress) {
            return v;
        }
    }
    return kNoAddress;
}

// Two addresses outside every range count as one block as well.
bool RegisterMapInfo::check_in_one_block(uint32_t first, uint32_t second) const {
    return FindPhysicalRange(address_ranges, first) == FindPhysicalRange(address_ranges, second);
}

uint32_t RegisterMapInfo::get_next_address(uint32_t address, uint32_t code,
                                           uint32_t next_code) const {
    const uint32_t step = address_step;
    // Bit codes are settled before the rule lookup and need no rule: 3 followed by 7 stays at the
    // address, 7 followed by 3 moves on by one step.
    if (code <= static_cast<uint32_t>(kCodeLastBit)) {
        // A lower or equal bit still lies in the same unit.
        return code > next_code ? address + step : address;
    }
    const int rule = _get_lindex(address);
    if (rule == kNoRule) {
        return kNoAddress;
    }
    const AreaKindLayout& layout = LayoutOf(type_confs[static_cast<size_t>(rule)].area_kind);
    uint32_t steps = layout.next_byte; // codes with no row of their own advance as a byte
    if (InRange(code, kCodeU8, kCodeBcd8)) {
        // A byte followed by a wider value: the wider value starts a new word.
        steps = InRange(next_code, kCodeU16, kCodeFloat) ? layout.next_byte_before_wider
                                                         : layout.next_byte;
    } else if (InRange(code, kCodeU16, kCodeBcd16)) {
        steps = layout.next_word;
    } else if (InRange(code, kCodeU32, kCodeFloat)) {
        steps = layout.next_dword;
    }
    // Steps are multiples of address_step: two steps of 2 lead from 100 to 104.
    return steps == 0 ? kNoAddress : address + steps * step;
}

uint32_t RegisterMapInfo::area_kind() const {
    return type_confs.empty() ? kNoAreaKind : type_confs.front().area_kind;
}

uint32_t RegisterMapInfo::kind_at(uint32_t address) const {
    const int rule = _get_lindex(address);
    return rule < 0 ? area_kind() : type_confs[static_cast<size_t>(rule)].area_kind;
}

} // namespace OrvaDrivers
