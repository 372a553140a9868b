#pragma once

#include <cfloat>
#include <limits>

#include "coder/datacoder.h"
#include "coder/datafmt.h"
#include "records/property.h"
#include "regmap/data_type_codes.h"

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

// The value of a function-5 frame for one coil.
inline unsigned short SingleCoilValue(double value) {
    return IsOn(value) ? 0xFF00 : 0x0000;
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

// Puts a numeric value of this data type code at place, in the coder's byte
// orders: one byte, a 16-bit or a 32-bit value, BCD codes converted first.
inline void PatchNumber(DataCoder& coder, unsigned char* place, int type, double number) {
    if (type == kCodeFloat) {
        coder.Encode(place, NarrowToFloat(number));
        return;
    }
    unsigned int value = static_cast<unsigned int>(coder.ToInt(number));
    if (type == kCodeBcd8 || type == kCodeBcd16 || type == kCodeBcd32) {
        value = coder.FromBCD(value);
    }
    if (type <= kCodeBcd8) {
        place[0] = static_cast<unsigned char>(value & 0xFF);
    } else if (type <= kCodeBcd16) {
        coder.Encode(place, static_cast<unsigned short>(value & 0xFFFF));
    } else {
        coder.Encode(place, value);
    }
}

} // namespace OrvaDrivers
