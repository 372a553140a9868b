#pragma once

#include <cmath>

#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

// Whether a value written as an item of this code reaches the device as it
// is: after the coder's rounding (half away from zero), the item's width
// holds it as a signed or an unsigned number (16 bits: -32768 to 65535), and
// a BCD item's digits hold it. Bits (on or off), floats and texts take any
// value; a number that is no number fits nothing else.
inline bool ValueFitsCode(int code, double value) {
    if (code < kCodeU8 || code > kCodeBcd32) {
        return true;
    }
    if (std::isnan(value)) {
        return false;
    }
    const double rounded = value < 0.0 ? std::trunc(value - 0.5) : std::trunc(value + 0.5);
    double lowest = 0.0;
    double highest = 0.0;
    switch (code) {
    case kCodeU8:
    case kCodeS8:
        lowest = -128.0;
        highest = 255.0;
        break;
    case kCodeBcd8:
        highest = 99.0;
        break;
    case kCodeU16:
    case kCodeS16:
        lowest = -32768.0;
        highest = 65535.0;
        break;
    case kCodeBcd16:
        highest = 9999.0;
        break;
    case kCodeBcd32:
        highest = 99999999.0;
        break;
    default: // 32-bit integers
        lowest = -2147483648.0;
        highest = 4294967295.0;
        break;
    }
    return rounded >= lowest && rounded <= highest;
}

} // namespace OrvaDrivers
