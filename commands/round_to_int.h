#pragma once

#include <cstdint>

namespace OrvaDrivers {

// Nearest integer, halves away from zero. Negative values saturate at the
// 32-bit minimum; others are taken as unsigned 32-bit (saturating) and their
// bits returned, so 3000000000.0 gives -1294967296. NaN gives 0.
int32_t RoundToInt32(double value);

} // namespace OrvaDrivers
