/*
 * Answers how much room an item takes in each kind of device area, from a constant table with one
 * row per kind. LayoutOf turns a kind into its row, and SpanOfKind and ItemUnitsOfKind pick a
 * column by the size class of the item's type code. Texts are the exception, as their span may be
 * worked out from their length. StartsLate supplies the correction for kinds where a wider value
 * at an odd address begins one byte into a register. The table is never modified, so the functions
 * share no changing state.
 */
#include "regmap/area_kind.h"

namespace OrvaDrivers {

namespace {

// Marks a read length that the kind does not define.
constexpr uint32_t kNo = kNoAddress;

constexpr BitRead kNoBits{0, BytePlace::First, BitShift::Code};
constexpr BitRead kByteBit{1, BytePlace::First, BitShift::Code};
constexpr BitRead kWordBit{2, BytePlace::First, BitShift::Code};
constexpr BitRead kDwordBit{4, BytePlace::First, BitShift::Code};
constexpr BitRead kUnitBit{1, BytePlace::First, BitShift::UnitInByte};
constexpr BitRead kByteBitMod8{1, BytePlace::First, BitShift::CodeMod8};
// This and kPairBitOdd differ only in which address parity selects the second byte of the pair.
constexpr BitRead kPairBitEven{1, BytePlace::SecondAtEven, BitShift::Code};
constexpr BitRead kPairBitOdd{1, BytePlace::SecondAtOdd, BitShift::Code};
constexpr BitRead kPairWordBit{2, BytePlace::First, BitShift::CodeHighOdd};

using BT = BitTranslation;
using TU = TextUnits;
using BP = BytePlace;

// Every column of a row has a type of its own and is named where the row is
// written, so that a row with two columns swapped does not compile.
struct Spans {
    // Row copies these into an array that SpanOfKind indexes by SizeClass, so the order bit, byte,
    // word, dword, text has to match that enum.
    int32_t bit, byte, word, dword, text;
};
struct ReadLengths {
    uint32_t bit, byte, word, dword, text;
};
struct ListUnits {
    int32_t bit, byte, word, dword, text;
};
struct NextSteps {
    // Steps are stored in one byte each, so a row cannot give one above 255.
    uint8_t byte, byte_before_wider, word, dword;
};
struct CollectBit {
    BitRead read;
};
struct CommandBit {
    // Kept apart from CollectBit because the two can differ within a row: kKindBitsByWord collects
    // with kByteBitMod8 but uses kWordBit for commands.
    BitRead read;
};
struct ByteValues {
    bool held;
    // Set to First in kNoBytes, where held is false.
    BytePlace place;
};
struct OddStart {
    // True in one row of the table, kKindBytePairsOddLate.
    bool late;
};
struct CoilsPerByte {
    int32_t coils;
};

// The braces fill AreaKindLayout by position, so their order must follow its members. A member
// added there needs its value at the same place here.
constexpr AreaKindLayout Row(BitTranslation translation, Spans span, TextUnits text,
                             ReadLengths length, NextSteps next, CollectBit collect,
                             CommandBit command, ByteValues bytes, OddStart odd, CoilsPerByte coils,
                             ListUnits units) {
    return {translation,
            {span.bit, span.byte, span.word, span.dword, span.text},
            text,
            {length.bit, length.byte, length.word, length.dword, length.text},
            next.byte,
            next.byte_before_wider,
            next.word,
            next.dword,
            collect.read,
            command.read,
            bytes.held,
            bytes.place,
            odd.late,
            coils.coils,
            {units.bit, units.byte, units.word, units.dword, units.text}};
}

constexpr ByteValues kNoBytes{false, BP::First};
constexpr OddStart kAligned{false};
constexpr CoilsPerByte kNoCoils{0};

// clang-format off
constexpr AreaKindLayout BytePairs(int32_t dword_span, BitRead collect_bit, bool odd_late) {
    // Shared by the four byte-pair kinds, which vary in dword span, collect bit and late start.
    // Spans and lengths differ on purpose: a word spans 2 but has read length 1 and list unit 1.
    return Row(BT::Never, Spans{1, 1, 2, dword_span, 0}, TU::Registers, ReadLengths{1, 1, 1, 2, kNo},
        NextSteps{1, 2, 2, 4}, CollectBit{collect_bit}, CommandBit{kPairWordBit},
        ByteValues{true, BP::SecondAtOdd}, OddStart{odd_late}, kNoCoils, ListUnits{1, 1, 1, 2, 0});
}

// Indexed directly by the kind number, so the rows must stand in the order of the kKind constants;
// the names in front of them are comments and are not checked. The first row is kind 0, and kind 7
// is kKindBytePairsShort.
constexpr AreaKindLayout kLayouts[kKindCount] = {
    /* kKindCoils */ Row(BT::Never, Spans{1, 1, 1, 1, 1}, TU::Fixed, ReadLengths{1, 1, 1, 1, 1},
        NextSteps{1, 1, 1, 1}, CollectBit{kNoBits}, CommandBit{kNoBits}, kNoBytes, kAligned,
        CoilsPerByte{1}, ListUnits{1, 1, 1, 1, 1}),
    /* kKindBitAddressed */ Row(BT::AllCodes, Spans{1, 1, 1, 1, 1}, TU::Fixed,
        ReadLengths{1, 1, 1, 1, 1}, NextSteps{0, 0, 0, 0}, CollectBit{kUnitBit},
        CommandBit{kUnitBit}, kNoBytes, kAligned, kNoCoils, ListUnits{1, 1, 1, 1, 1}),
    /* kKindBitsByByte */ Row(BT::BitCodes, Spans{1, 8, 16, 32, 0}, TU::Bits,
        ReadLengths{8, 8, 16, 32, kNo}, NextSteps{1, 2, 2, 4}, CollectBit{kByteBit},
        CommandBit{kByteBit}, ByteValues{true, BP::First}, kAligned, CoilsPerByte{8},
        ListUnits{1, 8, 16, 32, 0}),
    /* kKindBitsByWord */ Row(BT::BitCodes, Spans{1, 16, 16, 32, 0}, TU::Bits,
        ReadLengths{8, 8, 16, 32, kNo}, NextSteps{1, 1, 1, 2}, CollectBit{kByteBitMod8},
        CommandBit{kWordBit}, kNoBytes, kAligned, CoilsPerByte{16}, ListUnits{1, 8, 16, 32, 0}),
    /* kKindBitsByDword */ Row(BT::BitCodes, Spans{1, 32, 32, 32, 0}, TU::Bits,
        ReadLengths{8, 8, 16, 32, kNo}, NextSteps{1, 1, 1, 1}, CollectBit{kByteBitMod8},
        CommandBit{kDwordBit}, kNoBytes, kAligned, CoilsPerByte{32}, ListUnits{1, 8, 16, 32, 0}),
    /* kKindBytePairs */ BytePairs(4, kPairBitEven, false),
    /* kKindBytePairsAlike */ BytePairs(4, kPairBitEven, false),
    // kind 7 never starts late: a 32-bit value fills its two registers
    /* kKindBytePairsShort */ BytePairs(2, kPairBitEven, false),
    /* kKindBytePairsOddLate */ BytePairs(3, kPairBitOdd, true),
    /* kKindWords */ Row(BT::Never, Spans{1, 1, 1, 2, 0}, TU::Registers, ReadLengths{1, 1, 1, 2, kNo},
        NextSteps{1, 1, 1, 2}, CollectBit{kWordBit}, CommandBit{kWordBit}, kNoBytes, kAligned,
        kNoCoils, ListUnits{1, 1, 1, 2, 0}),
    /* kKindDwords */ Row(BT::Never, Spans{2, 2, 2, 2, 0}, TU::Registers, ReadLengths{2, 2, 2, 2, 2},
        NextSteps{1, 1, 1, 1}, CollectBit{kDwordBit}, CommandBit{kDwordBit}, kNoBytes, kAligned,
        kNoCoils, ListUnits{2, 2, 2, 2, 2}),
    /* kKindQuads */ Row(BT::Never, Spans{4, 4, 4, 4, 4}, TU::Fixed,
        ReadLengths{kNo, kNo, kNo, kNo, kNo}, NextSteps{1, 1, 1, 1}, CollectBit{kNoBits},
        CommandBit{kNoBits}, kNoBytes, kAligned, kNoCoils, ListUnits{0, 0, 0, 0, 0}),
};

// Any other kind: one unit an item, nothing else defined.
constexpr AreaKindLayout kOtherKind = Row(BT::Never, Spans{1, 1, 1, 1, 1}, TU::Fixed,
    ReadLengths{kNo, kNo, kNo, kNo, kNo}, NextSteps{0, 0, 0, 0}, CollectBit{kNoBits},
    CommandBit{kNoBits}, kNoBytes, kAligned, kNoCoils, ListUnits{0, 0, 0, 0, 0});
// clang-format on

// Bits of a text of the given length; wraps rather than overflows.
int32_t TextBits(int32_t length) {
    // Multiplied unsigned because signed overflow is undefined: 20 gives 160, while 0x20000000
    // wraps to 0.
    return static_cast<int32_t>(static_cast<uint32_t>(length) * 8u);
}

} // namespace

// The kind is unsigned, so one comparison guards the index, and unknown kinds get kOtherKind. The
// reference is to a constant with static lifetime and may be kept.
const AreaKindLayout& LayoutOf(uint32_t kind) {
    return kind < kKindCount ? kLayouts[kind] : kOtherKind;
}

// Bits and bytes are left out because they fit in the single byte at their address; words, dwords
// and texts do not.
bool StartsLate(uint32_t kind, int32_t code, bool odd_address) {
    const SizeClass size = SizeClassOf(code);
    return odd_address && LayoutOf(kind).odd_starts_late && size != SizeClass::Bit &&
           size != SizeClass::Byte;
}

int32_t SpanOfKind(uint32_t kind, int32_t code, int32_t text_length, bool odd_address) {
    const AreaKindLayout& layout = LayoutOf(kind);
    const SizeClass size = SizeClassOf(code);
    if (size != SizeClass::Text) {
        // Sizes other than text come straight from the table, so neither text_length nor
        // odd_address affects them.
        return layout.span[static_cast<int>(size)];
    }
    switch (layout.text_units) {
    case TextUnits::Bits:
        return TextBits(text_length);
    case TextUnits::Registers: {
        // the skipped byte counts as a byte of the text's first register
        const int32_t late = StartsLate(kind, code, odd_address) ? 1 : 0;
        // An empty or negative length gives 0, so the skipped byte alone never claims a register.
        // On kKindBytePairsOddLate a text of 4 is measured as 5 at an odd address and as 4 at an
        // even one.
        return text_length > 0 ? TextRegisters(text_length + late) : 0;
    }
    default:
        // For the fixed kinds the length plays no part: a text spans 4 for kKindQuads and 1 for
        // coils, bit-addressed areas and unknown kinds.
        return layout.span[static_cast<int>(SizeClass::Text)];
    }
}

// A value that begins one byte into a register runs over into one more. On kKindBytePairsOddLate a
// dword therefore counts 3 at an odd address instead of 2, and a word 2 instead of 1, while a byte
// stays at 1.
int32_t ItemUnitsOfKind(uint32_t kind, int32_t code, bool odd_address) {
    const int32_t units = LayoutOf(kind).list_item_units[static_cast<int>(SizeClassOf(code))];
    return StartsLate(kind, code, odd_address) ? units + 1 : units;
}

} // namespace OrvaDrivers
