#include <cmath>
#include <cstdint>

#include "regmap/plc_config.h"

namespace OrvaDrivers {

namespace {

constexpr double kMaxAddress = 4294967295.0;

// Modes 0 and 1: clamp into the unsigned range before converting, so that no
// value outside it is ever converted.
uint32_t ClampToAddress(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= kMaxAddress) {
        return kNoAddress;
    }
    return static_cast<uint32_t>(value);
}

// Mode 2: the scaled address must lie within 0.01 of a whole number that fits
// a signed 32-bit number; anything else is untranslatable.
uint32_t ExactAddress(double scaled, int32_t offset, uint32_t bit) {
    const double whole = std::trunc(scaled);
    if (!(whole >= static_cast<double>(INT32_MIN) && whole <= static_cast<double>(INT32_MAX))) {
        return kNoAddress;
    }
    const int32_t n = static_cast<int32_t>(whole);
    const double fraction = scaled - n;
    // Unsigned sums wrap instead of overflowing.
    const uint32_t base = static_cast<uint32_t>(n) + static_cast<uint32_t>(offset) + bit;
    if (fraction > 0.99) {
        return base + 1u;
    }
    if (fraction < 0.01) {
        return base;
    }
    return kNoAddress;
}

uint32_t Translate(const datatype_conf& rule, uint32_t address, uint32_t bit) {
    if (address < rule.first_address || address > rule.last_address) {
        return kNoAddress;
    }
    if (!std::isfinite(rule.ratio)) {
        return kNoAddress;
    }
    const double scaled = static_cast<double>(address) * rule.ratio;
    switch (rule.round_mode) {
    case 0:
        return ClampToAddress(std::floor(rule.offset + scaled));
    case 1:
        return ClampToAddress(std::ceil(rule.offset + scaled));
    case 2:
        return ExactAddress(scaled, rule.offset, bit);
    default:
        return kNoAddress;
    }
}

} // namespace

uint32_t datatype_conf::get_virtual_address(uint32_t address) const {
    return Translate(*this, address, 0);
}

uint32_t datatype_conf::get_virtual_address(uint32_t address, uint32_t bit) const {
    return Translate(*this, address, bit);
}

} // namespace OrvaDrivers
