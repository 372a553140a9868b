#pragma once

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/decode_plan.h"
#include "regmap/data_type_codes.h"

// Reading a planned value out of reply bytes: one reader for collection and
// for command items.
namespace OrvaDrivers {

// Read in place of a value whose bytes the reply does not hold: it reads as 0.
constexpr unsigned char kNoReplyBytes[4] = {};

// The reader of a number code (a float for any code not named).
inline PlannedRead NumberRead(int code) {
    switch (code) {
    case kCodeU8:
        return PlannedRead::U8;
    case kCodeS8:
        return PlannedRead::S8;
    case kCodeBcd8:
        return PlannedRead::Bcd8;
    case kCodeU16:
        return PlannedRead::U16;
    case kCodeS16:
        return PlannedRead::S16;
    case kCodeBcd16:
        return PlannedRead::Bcd16;
    case kCodeU32:
        return PlannedRead::U32;
    case kCodeS32:
        return PlannedRead::S32;
    case kCodeBcd32:
        return PlannedRead::Bcd32;
    default:
        return PlannedRead::Float;
    }
}

// The unread bytes of the reply: after the response check, its data. None
// (kNoReplyBytes, size 0) when it holds nothing.
inline const unsigned char* UnreadBytes(DataCoder& reply, int& size) {
    unsigned char* held = nullptr;
    const int held_size = reply.GetOutputBuffer(held);
    size = reply.GetDataSize();
    if (held == nullptr || size <= 0 || size > held_size) {
        size = 0;
        return kNoReplyBytes;
    }
    return held + (held_size - size);
}

// The integer form of a planned value other than a text, from the bytes at
// place; `coder` gives the BCD and rounding rules. No double is made unless
// the value is a float.
inline int PlannedInteger(const PlannedValue& planned, const unsigned char* place,
                          const ValueLayout& layout, const DataCoder& coder) {
    using namespace decode;
    switch (planned.read) {
    case PlannedRead::Bit8:
        return BitOf(place[0], planned.shift, 8);
    case PlannedRead::Bit16:
        return BitOf(layout.Word(place), planned.shift, 16);
    case PlannedRead::Bit32:
        return BitOf(layout.Dword(place), planned.shift, 32);
    case PlannedRead::U8:
        return place[0];
    case PlannedRead::S8:
        return SignedByte(place[0]);
    case PlannedRead::Bcd8:
        return coder.ToBCD(static_cast<unsigned char>(place[0]));
    case PlannedRead::U16:
        return static_cast<int>(layout.Word(place));
    case PlannedRead::S16:
        return SignedWord(static_cast<unsigned short>(layout.Word(place)));
    case PlannedRead::Bcd16:
        return coder.ToBCD(static_cast<unsigned short>(layout.Word(place)));
    case PlannedRead::U32:
    case PlannedRead::S32:
        return BitPattern(layout.Dword(place));
    case PlannedRead::Bcd32:
        return BitPattern(coder.ToBCD(static_cast<unsigned int>(layout.Dword(place))));
    case PlannedRead::Float: {
        const double real = layout.Real(place);
        return coder.ToInt(real);
    }
    default: // Zero; texts are read through the coder
        return 0;
    }
}

// The double form of the same value: the integer form, except for an
// unsigned 32-bit value and a float.
inline double PlannedDouble(const PlannedValue& planned, const unsigned char* place,
                            const ValueLayout& layout, const DataCoder& coder) {
    switch (planned.read) {
    case PlannedRead::U32:
        return layout.Dword(place);
    case PlannedRead::Float:
        return layout.Real(place);
    default:
        return PlannedInteger(planned, place, layout, coder);
    }
}

// Both forms of a planned value other than a text.
inline void ReadPlannedValue(const PlannedValue& planned, const unsigned char* place,
                             const ValueLayout& layout, const DataCoder& coder, double& value,
                             int& integer) {
    integer = PlannedInteger(planned, place, layout, coder);
    switch (planned.read) {
    case PlannedRead::U32:
        value = layout.Dword(place);
        break;
    case PlannedRead::Float:
        value = layout.Real(place);
        break;
    default:
        value = integer;
        break;
    }
}

} // namespace OrvaDrivers
