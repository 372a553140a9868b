/*
 * Rounds by moving the value half a unit away from zero and truncating, so -2.5 becomes -3.0 and
 * then -3. The range tests precede the casts because converting an out-of-range double is
 * undefined in C++.
 */
#include "commands/round_to_int.h"

#include <cmath>

namespace OrvaDrivers {

int32_t RoundToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value < 0.0) {
        const double shifted = value - 0.5;
        if (shifted <= -2147483648.0) {
            return INT32_MIN;
        }
        return static_cast<int32_t>(shifted);
    }
    const double shifted = value + 0.5;
    if (shifted >= 4294967295.0) {
        return static_cast<int32_t>(UINT32_MAX);
    }
    // Large positive values come back as their 32 unsigned bits.
    return static_cast<int32_t>(static_cast<uint32_t>(shifted));
}

} // namespace OrvaDrivers
