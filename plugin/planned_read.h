#pragma once

#include <type_traits>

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
    // Bit, text and zero kinds are not among the results. A caller with such a code has to settle
    // it before asking here, or its bytes would be read as a float.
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
inline const unsigned char* UnreadBytes(const DataCoder& reply, int& size) {
    int held_size = 0;
    const unsigned char* held = reply.Held(held_size, size);
    if (held == nullptr || size <= 0 || size > held_size) {
        size = 0;
        return kNoReplyBytes;
    }
    return held + (held_size - size);
}

// The integer form of a value planned to be read as kRead, from the bytes at
// place; `coder` gives the BCD and rounding rules. No double is made unless
// the value is a float.
template <PlannedRead kRead, typename Layout = ValueLayout>
inline int PlannedIntegerAs(const PlannedValue& planned, const unsigned char* place,
                            const Layout& layout, const DataCoder& coder) {
    using namespace decode;
    if constexpr (kRead == PlannedRead::Bit8) {
        return BitOf(place[0], planned.shift, 8);
    } else if constexpr (kRead == PlannedRead::Bit16) {
        return BitOf(layout.Word(place), planned.shift, 16);
    } else if constexpr (kRead == PlannedRead::Bit32) {
        return BitOf(layout.Dword(place), planned.shift, 32);
    } else if constexpr (kRead == PlannedRead::U8) {
        return place[0];
    } else if constexpr (kRead == PlannedRead::S8) {
        return SignedByte(place[0]);
    } else if constexpr (kRead == PlannedRead::Bcd8) {
        return coder.ToBCD(static_cast<unsigned char>(place[0]));
    } else if constexpr (kRead == PlannedRead::U16) {
        return static_cast<int>(layout.Word(place));
    } else if constexpr (kRead == PlannedRead::S16) {
        return SignedWord(static_cast<unsigned short>(layout.Word(place)));
    } else if constexpr (kRead == PlannedRead::Bcd16) {
        return coder.ToBCD(static_cast<unsigned short>(layout.Word(place)));
    } else if constexpr (kRead == PlannedRead::U32 || kRead == PlannedRead::S32) {
        return BitPattern(layout.Dword(place));
    } else if constexpr (kRead == PlannedRead::Bcd32) {
        return BitPattern(coder.ToBCD(static_cast<unsigned int>(layout.Dword(place))));
    } else if constexpr (kRead == PlannedRead::Float) {
        const double real = layout.Real(place);
        return coder.ToInt(real);
    } else { // Zero; texts are read through the coder
        return 0;
    }
}

// The double form: the integer form, except for an unsigned 32-bit value and
// a float.
template <PlannedRead kRead, typename Layout = ValueLayout>
inline double PlannedDoubleAs(const PlannedValue& planned, const unsigned char* place,
                              const Layout& layout, const DataCoder& coder) {
    if constexpr (kRead == PlannedRead::U32) {
        return layout.Dword(place);
    } else if constexpr (kRead == PlannedRead::Float) {
        return layout.Real(place);
    } else {
        return PlannedIntegerAs<kRead, Layout>(planned, place, layout, coder);
    }
}

// Calls visit with the read of `read` as a compile-time constant.
template <typename Visit> inline decltype(auto) WithPlannedRead(PlannedRead read, Visit&& visit) {
    using R = PlannedRead;
    switch (read) {
    case R::Bit8:
        return visit(std::integral_constant<R, R::Bit8>{});
    case R::Bit16:
        return visit(std::integral_constant<R, R::Bit16>{});
    case R::Bit32:
        return visit(std::integral_constant<R, R::Bit32>{});
    case R::U8:
        return visit(std::integral_constant<R, R::U8>{});
    case R::S8:
        return visit(std::integral_constant<R, R::S8>{});
    case R::Bcd8:
        return visit(std::integral_constant<R, R::Bcd8>{});
    case R::U16:
        return visit(std::integral_constant<R, R::U16>{});
    case R::S16:
        return visit(std::integral_constant<R, R::S16>{});
    case R::Bcd16:
        return visit(std::integral_constant<R, R::Bcd16>{});
    case R::U32:
        return visit(std::integral_constant<R, R::U32>{});
    case R::S32:
        return visit(std::integral_constant<R, R::S32>{});
    case R::Bcd32:
        return visit(std::integral_constant<R, R::Bcd32>{});
    case R::Float:
        return visit(std::integral_constant<R, R::Float>{});
    case R::Text:
        return visit(std::integral_constant<R, R::Text>{});
    default:
        return visit(std::integral_constant<R, R::Zero>{});
    }
}

// The two forms of a value by its planned read, chosen when it is read.
inline int PlannedInteger(const PlannedValue& planned, const unsigned char* place,
                          const ValueLayout& layout, const DataCoder& coder) {
    // A kind without a case falls to Zero and reads as 0 with no error. A new PlannedRead
    // therefore needs a branch in PlannedIntegerAs and a case here, in PlannedDouble and in
    // WithPlannedRead.
    switch (planned.read) {
    case PlannedRead::Bit8:
        return PlannedIntegerAs<PlannedRead::Bit8>(planned, place, layout, coder);
    case PlannedRead::Bit16:
        return PlannedIntegerAs<PlannedRead::Bit16>(planned, place, layout, coder);
    case PlannedRead::Bit32:
        return PlannedIntegerAs<PlannedRead::Bit32>(planned, place, layout, coder);
    case PlannedRead::U8:
        return PlannedIntegerAs<PlannedRead::U8>(planned, place, layout, coder);
    case PlannedRead::S8:
        return PlannedIntegerAs<PlannedRead::S8>(planned, place, layout, coder);
    case PlannedRead::Bcd8:
        return PlannedIntegerAs<PlannedRead::Bcd8>(planned, place, layout, coder);
    case PlannedRead::U16:
        return PlannedIntegerAs<PlannedRead::U16>(planned, place, layout, coder);
    case PlannedRead::S16:
        return PlannedIntegerAs<PlannedRead::S16>(planned, place, layout, coder);
    case PlannedRead::Bcd16:
        return PlannedIntegerAs<PlannedRead::Bcd16>(planned, place, layout, coder);
    case PlannedRead::U32:
        return PlannedIntegerAs<PlannedRead::U32>(planned, place, layout, coder);
    case PlannedRead::S32:
        return PlannedIntegerAs<PlannedRead::S32>(planned, place, layout, coder);
    case PlannedRead::Bcd32:
        return PlannedIntegerAs<PlannedRead::Bcd32>(planned, place, layout, coder);
    case PlannedRead::Float:
        return PlannedIntegerAs<PlannedRead::Float>(planned, place, layout, coder);
    default:
        return PlannedIntegerAs<PlannedRead::Zero>(planned, place, layout, coder);
    }
}

// Makes the same choice as PlannedInteger, but keeps the full range of an unsigned 32-bit value
// and the fraction of a float.
inline double PlannedDouble(const PlannedValue& planned, const unsigned char* place,
                            const ValueLayout& layout, const DataCoder& coder) {
    switch (planned.read) {
    case PlannedRead::Bit8:
        return PlannedDoubleAs<PlannedRead::Bit8>(planned, place, layout, coder);
    case PlannedRead::Bit16:
        return PlannedDoubleAs<PlannedRead::Bit16>(planned, place, layout, coder);
    case PlannedRead::Bit32:
        return PlannedDoubleAs<PlannedRead::Bit32>(planned, place, layout, coder);
    case PlannedRead::U8:
        return PlannedDoubleAs<PlannedRead::U8>(planned, place, layout, coder);
    case PlannedRead::S8:
        return PlannedDoubleAs<PlannedRead::S8>(planned, place, layout, coder);
    case PlannedRead::Bcd8:
        return PlannedDoubleAs<PlannedRead::Bcd8>(planned, place, layout, coder);
    case PlannedRead::U16:
        return PlannedDoubleAs<PlannedRead::U16>(planned, place, layout, coder);
    case PlannedRead::S16:
        return PlannedDoubleAs<PlannedRead::S16>(planned, place, layout, coder);
    case PlannedRead::Bcd16:
        return PlannedDoubleAs<PlannedRead::Bcd16>(planned, place, layout, coder);
    case PlannedRead::U32:
        return PlannedDoubleAs<PlannedRead::U32>(planned, place, layout, coder);
    case PlannedRead::S32:
        return PlannedDoubleAs<PlannedRead::S32>(planned, place, layout, coder);
    case PlannedRead::Bcd32:
        return PlannedDoubleAs<PlannedRead::Bcd32>(planned, place, layout, coder);
    case PlannedRead::Float:
        return PlannedDoubleAs<PlannedRead::Float>(planned, place, layout, coder);
    default:
        return PlannedDoubleAs<PlannedRead::Zero>(planned, place, layout, coder);
    }
}

// Both forms of a planned value other than a text.
inline void ReadPlannedValue(const PlannedValue& planned, const unsigned char* place,
                             const ValueLayout& layout, const DataCoder& coder, double& value,
                             int& integer) {
    // Comes before the switch because the default case derives value from it. A signed word 0xFFFE
    // gives -2 in both forms, while an unsigned 0xFFFFFFFF gives integer -1 and value 4294967295.
    integer = PlannedInteger(planned, place, layout, coder);
    switch (planned.read) {
    case PlannedRead::U32:
        // Read from the bytes again, since integer may have gone negative. The result must stay
        // equal to that of PlannedDouble.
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
