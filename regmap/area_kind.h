#pragma once

#include <cstdint>

#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

// Area kinds: the area_kind of a datatype_conf rule, which says how the units
// of a register area hold values.
constexpr uint32_t kKindCoils = 0;            // one coil or input per unit
constexpr uint32_t kKindBitAddressed = 1;     // bit units; every code is a bit number
constexpr uint32_t kKindBitsByByte = 2;       // bit units; bytes take 8, words 16
constexpr uint32_t kKindBitsByWord = 3;       // bit units; bytes and words take 16
constexpr uint32_t kKindBitsByDword = 4;      // bit units; every value takes 32
constexpr uint32_t kKindBytePairs = 5;        // registers of two byte-addressed halves
constexpr uint32_t kKindBytePairsAlike = 6;   // laid out as kind 5
constexpr uint32_t kKindBytePairsShort = 7;   // as kind 5, a 32-bit value spans its two units
constexpr uint32_t kKindBytePairsOddLate = 8; // as kind 7, odd addresses start in the second byte
constexpr uint32_t kKindWords = 9;            // 16-bit registers
constexpr uint32_t kKindDwords = 10;          // register pairs, 32 bits a value
constexpr uint32_t kKindQuads = 11;           // four registers a value
constexpr uint32_t kKindCount = 12;

// Size class of a data type code, by the bounds every table uses.
enum class SizeClass : uint8_t { Bit, Byte, Word, Dword, Text };
constexpr int kSizeClasses = 5;

// Codes are compared as signed numbers; pass an unsigned code widened to
// 64 bits where the comparison must be unsigned.
constexpr SizeClass SizeClassOf(int64_t code) {
    if (code <= kCodeLastBit) {
        return SizeClass::Bit;
    }
    if (code <= kCodeBcd8) {
        return SizeClass::Byte;
    }
    if (code <= kCodeBcd16) {
        return SizeClass::Word;
    }
    return code <= kCodeFloat ? SizeClass::Dword : SizeClass::Text;
}

// Whether the bit number (the code) enters address translation.
enum class BitTranslation : uint8_t { Never, BitCodes, AllCodes };

// How a text's length in bytes L becomes units.
enum class TextUnits : uint8_t {
    Fixed,     // the Text column of the span table
    Bits,      // 8 x L; writes count such lengths in bits
    Registers, // L / 2, toward zero
};

// Which byte of the unit at the value's place holds the byte or bit.
enum class BytePlace : uint8_t { First, SecondAtEven, SecondAtOdd };

// Where the shift of a bit comes from.
enum class BitShift : uint8_t {
    Code,        // the data type code
    CodeMod8,    // the code modulo 8
    UnitInByte,  // the unit's distance from the block's first unit, remainder 8
    CodeHighOdd, // the code, plus 8 at an odd address
};

// How a bit item is read: `bytes` read at the item's place (0: the kind holds
// no bits and the bit is 0); for a one-byte read, which byte; the shift.
struct BitRead {
    uint8_t bytes;
    BytePlace place;
    BitShift shift;
};

// Layout of one area kind. Columns indexed by SizeClass.
struct AreaKindLayout {
    BitTranslation bit_translation;
    int32_t span[kSizeClasses];         // channel span in units
    TextUnits text_units;               // how the Text column is counted
    uint32_t addr_length[kSizeClasses]; // get_addr_length; kNoAddress where undefined
    // get_next_address steps (multiples of address_step) of non-bit codes
    // 80-82, 80-82 before a wider code, 83-85 and 86-89; 0: undefined.
    uint8_t next_byte;
    uint8_t next_byte_before_wider;
    uint8_t next_word;
    uint8_t next_dword;
    // Collection reads a bit as one byte of its unit; commands read the whole
    // unit. Kind 3 differs on purpose: a byte and code mod 8 in collection, a
    // 16-bit word in commands.
    BitRead collect_bit;
    BitRead command_bit;
    bool has_bytes;       // codes 80-82 have a byte layout
    BytePlace byte_place; // which byte of the register holds them
    // An odd configured address starts every value, byte values excepted, one
    // byte into its register.
    bool odd_starts_late;
    int32_t coils_per_step; // coils a byte of a value covers in a coil image; 0: none
    // Units of a command list item, by size class.
    int32_t list_item_units[kSizeClasses];
};

// The layout of an area kind; kinds outside 0-11 get a layout of one unit per
// item and nothing else defined.
const AreaKindLayout& LayoutOf(uint32_t kind);

// Whether a value of this code at a configured address of this parity starts
// one byte into its register: every value wider than a byte, where the kind
// starts odd addresses late. Collection, commands and writes skip that byte
// and read or write every register the value touches.
bool StartsLate(uint32_t kind, int32_t code, bool odd_address);

// Registers the bytes of a text of this length fill from a register's start:
// an odd last byte takes a register of its own.
constexpr int32_t TextRegisters(int32_t text_length) {
    return text_length > 0 ? static_cast<int32_t>((int64_t{text_length} + 1) / 2) : 0;
}

// Units a value of this code and text length occupies in an area of this
// kind, at a configured address of this parity: a text in registers covers
// every register it touches.
int32_t SpanOfKind(uint32_t kind, int32_t code, int32_t text_length, bool odd_address);

// Units one item of a command occupies: the kind's list units, and the
// register a late start adds.
int32_t ItemUnitsOfKind(uint32_t kind, int32_t code, bool odd_address);

// How collection reads a bit channel under a rule of this kind. In a coil or
// input area (read by function 1 or 2) every unit is one bit, and the bit
// number already entered the unit's address where the kind translates it: a
// bit code of any kind names the coil or input at its own address, as
// commands read it.
inline BitRead CollectedBit(uint32_t kind, bool bit_area) {
    return bit_area ? BitRead{1, BytePlace::First, BitShift::UnitInByte}
                    : LayoutOf(kind).collect_bit;
}

// The bit's byte inside its register (0 or 1), for layouts with a byte place.
constexpr int ByteInRegister(BytePlace place, bool odd_address) {
    switch (place) {
    case BytePlace::SecondAtEven:
        return odd_address ? 0 : 1;
    case BytePlace::SecondAtOdd:
        return odd_address ? 1 : 0;
    default:
        return 0;
    }
}

// The shift a bit read applies (may lie outside the read; such a bit is 0).
constexpr int BitShiftOf(BitShift shift, int code, bool odd_address, int unit_in_byte) {
    switch (shift) {
    case BitShift::CodeMod8:
        return code % 8;
    case BitShift::UnitInByte:
        return unit_in_byte;
    case BitShift::CodeHighOdd:
        return odd_address ? code + 8 : code;
    default:
        return code;
    }
}

} // namespace OrvaDrivers
