#pragma once

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/decode_plan.h"

// Reading a planned value out of reply bytes: one reader for collection and
// for command items.
namespace OrvaDrivers {

// Read in place of a value whose bytes the reply does not hold: it reads as 0.
constexpr unsigned char kNoReplyBytes[4] = {};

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

// Both forms of a planned value other than a text, from the bytes at place;
// `coder` gives the BCD and rounding rules.
inline void ReadPlannedValue(const PlannedValue& planned, const unsigned char* place,
                             const ValueLayout& layout, const DataCoder& coder, double& value,
                             int& integer) {
    using decode::BitOf;
    using decode::NumberForms;
    switch (planned.read) {
    case PlannedRead::Bit8:
        integer = BitOf(place[0], planned.shift, 8);
        value = integer;
        break;
    case PlannedRead::Bit16:
        integer = BitOf(layout.Word(place), planned.shift, 16);
        value = integer;
        break;
    case PlannedRead::Bit32:
        integer = BitOf(layout.Dword(place), planned.shift, 32);
        value = integer;
        break;
    case PlannedRead::U8:
        NumberForms(kCodeU8, place[0], 0.0f, coder, value, integer);
        break;
    case PlannedRead::S8:
        NumberForms(kCodeS8, place[0], 0.0f, coder, value, integer);
        break;
    case PlannedRead::Bcd8:
        NumberForms(kCodeBcd8, place[0], 0.0f, coder, value, integer);
        break;
    case PlannedRead::U16:
        NumberForms(kCodeU16, layout.Word(place), 0.0f, coder, value, integer);
        break;
    case PlannedRead::S16:
        NumberForms(kCodeS16, layout.Word(place), 0.0f, coder, value, integer);
        break;
    case PlannedRead::Bcd16:
        NumberForms(kCodeBcd16, layout.Word(place), 0.0f, coder, value, integer);
        break;
    case PlannedRead::U32:
        NumberForms(kCodeU32, layout.Dword(place), 0.0f, coder, value, integer);
        break;
    case PlannedRead::S32:
        NumberForms(kCodeS32, layout.Dword(place), 0.0f, coder, value, integer);
        break;
    case PlannedRead::Bcd32:
        NumberForms(kCodeBcd32, layout.Dword(place), 0.0f, coder, value, integer);
        break;
    case PlannedRead::Float:
        NumberForms(kCodeFloat, 0, layout.Real(place), coder, value, integer);
        break;
    default: // Zero; texts are read through the coder
        value = 0.0;
        integer = 0;
        break;
    }
}

} // namespace OrvaDrivers
