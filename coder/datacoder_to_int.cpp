#include <cmath>
#include <cstdint>
#include <cstring>

#include "coder/datacoder.h"

namespace OrvaDrivers {

// Halves round away from zero. Negative values saturate at INT32_MIN; the
// others are taken as unsigned 32-bit (so 3000000000.0 keeps its bits),
// saturating at 0xFFFFFFFF. NaN has no value and gives 0.
int DataCoder::ToInt(const double& value) const {
    if (std::isnan(value)) {
        return 0;
    }
    if (value < 0) {
        const double rounded = value - 0.5;
        if (!(rounded > -2147483649.0)) {
            return INT32_MIN;
        }
        return static_cast<int32_t>(rounded);
    }
    const double rounded = value + 0.5;
    const uint32_t bits = rounded < 4294967296.0 ? static_cast<uint32_t>(rounded) : UINT32_MAX;
    int32_t result = 0;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

} // namespace OrvaDrivers
