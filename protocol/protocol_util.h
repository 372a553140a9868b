#pragma once

#include <cfloat>
#include <limits>

#include "coder/datafmt.h"
#include "records/property.h"

namespace OrvaDrivers {

// The CRC's byte order; a device record whose CRC order named no manipulator
// falls back to the standard low byte first instead of calling through null.
inline Manipulator CrcFormat(const Property& property) {
    return property.crc_format != nullptr ? property.crc_format : format21;
}

// A coil or bit is on for values at least half a unit away from zero.
inline bool IsOn(double value) {
    return value >= 0.5 || value <= -0.5;
}

// Narrows to a float without the undefined conversion of out-of-range values.
inline float NarrowToFloat(double value) {
    if (value > FLT_MAX) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -FLT_MAX) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

} // namespace OrvaDrivers
