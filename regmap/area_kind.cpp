#include "regmap/area_kind.h"

namespace OrvaDrivers {

namespace {

constexpr uint32_t kNo = kNoAddress;

constexpr BitRead kNoBits{0, BytePlace::First, BitShift::Code};
constexpr BitRead kByteBit{1, BytePlace::First, BitShift::Code};
constexpr BitRead kWordBit{2, BytePlace::First, BitShift::Code};
constexpr BitRead kDwordBit{4, BytePlace::First, BitShift::Code};
constexpr BitRead kUnitBit{1, BytePlace::First, BitShift::UnitInByte};
constexpr BitRead kByteBitMod8{1, BytePlace::First, BitShift::CodeMod8};
constexpr BitRead kPairBitEven{1, BytePlace::SecondAtEven, BitShift::Code};
constexpr BitRead kPairBitOdd{1, BytePlace::SecondAtOdd, BitShift::Code};
constexpr BitRead kPairWordBit{2, BytePlace::First, BitShift::CodeHighOdd};

using BT = BitTranslation;
using TU = TextUnits;
using BP = BytePlace;

// Columns: bit translation; span by size class; text units; get_addr_length by
// size class; next-address steps; collection bit, command bit; byte layout and
// byte place; odd start; coils a byte; list item units by size class.
// clang-format off
constexpr AreaKindLayout BytePairs(int32_t dword_span, BitRead collect_bit, bool odd_late) {
    return {BT::Never, {1, 1, 2, dword_span, 0}, TU::Registers, {1, 1, 1, 2, kNo},
        1, 2, 2, 4, collect_bit, kPairWordBit, true, BP::SecondAtOdd, odd_late, 0, {1, 1, 1, 2, 0}};
}

constexpr AreaKindLayout kLayouts[kKindCount] = {
    /* kKindCoils */ {BT::Never, {1, 1, 1, 1, 1}, TU::Fixed, {1, 1, 1, 1, 1},
        1, 1, 1, 1, kNoBits, kNoBits, false, BP::First, false, 1, {1, 1, 1, 1, 1}},
    /* kKindBitAddressed */ {BT::AllCodes, {1, 1, 1, 1, 1}, TU::Fixed, {1, 1, 1, 1, 1},
        0, 0, 0, 0, kUnitBit, kUnitBit, false, BP::First, false, 0, {1, 1, 1, 1, 1}},
    /* kKindBitsByByte */ {BT::BitCodes, {1, 8, 16, 32, 0}, TU::Bits, {8, 8, 16, 32, kNo},
        1, 2, 2, 4, kByteBit, kByteBit, true, BP::First, false, 8, {1, 8, 16, 32, 0}},
    /* kKindBitsByWord */ {BT::BitCodes, {1, 16, 16, 32, 0}, TU::Bits, {8, 8, 16, 32, kNo},
        1, 1, 1, 2, kByteBitMod8, kWordBit, false, BP::First, false, 16, {1, 8, 16, 32, 0}},
    /* kKindBitsByDword */ {BT::BitCodes, {1, 32, 32, 32, 0}, TU::Bits, {8, 8, 16, 32, kNo},
        1, 1, 1, 1, kByteBitMod8, kDwordBit, false, BP::First, false, 32, {1, 8, 16, 32, 0}},
    /* kKindBytePairs */ BytePairs(4, kPairBitEven, false),
    /* kKindBytePairsAlike */ BytePairs(4, kPairBitEven, false),
    /* kKindBytePairsShort */ BytePairs(3, kPairBitEven, false),
    /* kKindBytePairsOddLate */ BytePairs(3, kPairBitOdd, true),
    /* kKindWords */ {BT::Never, {1, 1, 1, 2, 0}, TU::Registers, {1, 1, 1, 2, kNo},
        1, 1, 1, 2, kWordBit, kWordBit, false, BP::First, false, 0, {1, 1, 1, 2, 0}},
    /* kKindDwords */ {BT::Never, {2, 2, 2, 2, 0}, TU::Registers, {2, 2, 2, 2, 2},
        1, 1, 1, 1, kDwordBit, kDwordBit, false, BP::First, false, 0, {2, 2, 2, 2, 2}},
    /* kKindQuads */ {BT::Never, {4, 4, 4, 4, 4}, TU::Fixed, {kNo, kNo, kNo, kNo, kNo},
        1, 1, 1, 1, kNoBits, kNoBits, false, BP::First, false, 0, {0, 0, 0, 0, 0}},
};

// Any other kind: one unit an item, nothing else defined.
constexpr AreaKindLayout kOtherKind{BT::Never, {1, 1, 1, 1, 1}, TU::Fixed,
    {kNo, kNo, kNo, kNo, kNo},
    0, 0, 0, 0, kNoBits, kNoBits, false, BP::First, false, 0, {0, 0, 0, 0, 0}};
// clang-format on

// Bits of a text of the given length; wraps rather than overflows.
int32_t TextBits(int32_t length) {
    return static_cast<int32_t>(static_cast<uint32_t>(length) * 8u);
}

} // namespace

const AreaKindLayout& LayoutOf(uint32_t kind) {
    return kind < kKindCount ? kLayouts[kind] : kOtherKind;
}

bool StartsLate(uint32_t kind, int32_t code, bool odd_address) {
    const SizeClass size = SizeClassOf(code);
    return odd_address && LayoutOf(kind).odd_starts_late && size != SizeClass::Bit &&
           size != SizeClass::Byte;
}

int32_t SpanOfKind(uint32_t kind, int32_t code, int32_t text_length, bool odd_address) {
    const AreaKindLayout& layout = LayoutOf(kind);
    const SizeClass size = SizeClassOf(code);
    if (size != SizeClass::Text) {
        return layout.span[static_cast<int>(size)];
    }
    switch (layout.text_units) {
    case TextUnits::Bits:
        return TextBits(text_length);
    case TextUnits::Registers: {
        // the skipped byte counts as a byte of the text's first register
        const int32_t late = StartsLate(kind, code, odd_address) ? 1 : 0;
        return text_length > 0 ? TextRegisters(text_length + late) : 0;
    }
    default:
        return layout.span[static_cast<int>(SizeClass::Text)];
    }
}

int32_t ItemUnitsOfKind(uint32_t kind, int32_t code, bool odd_address) {
    const int32_t units = LayoutOf(kind).list_item_units[static_cast<int>(SizeClassOf(code))];
    return StartsLate(kind, code, odd_address) ? units + 1 : units;
}

} // namespace OrvaDrivers
