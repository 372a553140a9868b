#pragma once

#include <cstdint>

#include "coder/datacoder.h"
#include "regmap/data_type_codes.h"

// Small reading helpers shared by the value decoders of the driver.
namespace OrvaDrivers {
namespace decode {

// Bytes a numeric value of codes 80 to 89 takes; 0 for any other code.
int NumberBytes(int code);

inline int SignedByte(unsigned char byte) {
    return byte < 0x80 ? byte : static_cast<int>(byte) - 0x100;
}

inline int SignedWord(unsigned short word) {
    return word < 0x8000 ? word : static_cast<int>(word) - 0x10000;
}

// The same 32 bits as a signed number, without an out-of-range cast.
inline int BitPattern(unsigned int value) {
    return value <= 0x7FFFFFFFu ? static_cast<int>(value) : -static_cast<int>(~value) - 1;
}

// (value >> shift) & 1; shifts outside the value give 0.
inline int BitOf(uint32_t value, int shift, int width) {
    return shift >= 0 && shift < width ? static_cast<int>((value >> shift) & 1u) : 0;
}

// Remainder of the unit distance by 8; negative when the channel lies before
// the first one, which BitOf then reads as 0.
inline int BitInByte(int32_t physical, int32_t first) {
    return static_cast<int>((static_cast<int64_t>(physical) - first) % 8);
}

inline bool IsEven(int32_t address) {
    return (address & 1) == 0;
}

// One byte; 0 when the reply has none left.
inline unsigned char ReadByte(DataCoder& reply) {
    unsigned char byte = 0;
    reply >> byte;
    return byte;
}

// A 16-bit and a 32-bit value in the coder's orders; 0 when the reply is short.
inline uint32_t ReadWord(DataCoder& reply) {
    unsigned short word = 0;
    reply >> word;
    return word;
}

inline uint32_t ReadDword(DataCoder& reply) {
    unsigned int dword = 0;
    reply >> dword;
    return dword;
}

// One byte, or the second of two when the value lies in a register's low byte.
inline unsigned char ReadByteOfRegister(DataCoder& reply, bool second) {
    unsigned char byte = ReadByte(reply);
    if (second) {
        byte = ReadByte(reply);
    }
    return byte;
}

// The integer and double forms of a numeric value (codes 80 to 89) read as
// bits (bytes, words and 32-bit values) or as a float; other codes set
// nothing. Every numeric decode of the driver ends here, whether its value
// came through the coder's cursor or straight from a reply's bytes.
inline void NumberForms(int code, uint32_t bits, float real, const DataCoder& coder, double& value,
                        int& integer) {
    switch (code) {
    case kCodeU8:
    case kCodeU16:
        integer = static_cast<int>(bits);
        break;
    case kCodeS8:
        integer = SignedByte(static_cast<unsigned char>(bits));
        break;
    case kCodeBcd8:
        integer = coder.ToBCD(static_cast<unsigned char>(bits));
        break;
    case kCodeS16:
        integer = SignedWord(static_cast<unsigned short>(bits));
        break;
    case kCodeBcd16:
        integer = coder.ToBCD(static_cast<unsigned short>(bits));
        break;
    case kCodeU32:
        integer = BitPattern(bits);
        value = bits;
        return;
    case kCodeS32:
        integer = BitPattern(bits);
        break;
    case kCodeBcd32:
        integer = BitPattern(coder.ToBCD(bits));
        break;
    case kCodeFloat:
        value = real;
        integer = coder.ToInt(value);
        return;
    default:
        return;
    }
    value = integer;
}

} // namespace decode
} // namespace OrvaDrivers
