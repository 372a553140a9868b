#include "coder/datacoder.h"

#include <array>
#include <cstdint>

namespace OrvaDrivers {

namespace {

// What one byte of BCD adds, from its high nibble on: its two digits
// (digits 2), its high digit alone when the low nibble is above 9 (1), or
// nothing when the high one is (0).
struct ByteDecimal {
    uint8_t value;
    uint8_t digits;
};

constexpr std::array<ByteDecimal, 256> MakeByteDecimals() {
    std::array<ByteDecimal, 256> table{};
    for (unsigned int byte = 0; byte < table.size(); ++byte) {
        const unsigned int high = byte >> 4;
        const unsigned int low = byte & 0xFU;
        table[byte] = high > 9  ? ByteDecimal{0, 0}
                      : low > 9 ? ByteDecimal{static_cast<uint8_t>(high), 1}
                                : ByteDecimal{static_cast<uint8_t>(high * 10 + low), 2};
    }
    return table;
}

constexpr std::array<ByteDecimal, 256> kByteDecimals = MakeByteDecimals();
constexpr unsigned int kScaleOfDigits[3] = {1, 10, 100};

// Reads the nibbles from the most significant one as decimal digits; the first
// nibble above 9 ends the number, as it would end a decimal text. A byte at a
// time, by table.
template <typename T> T DecimalFromNibbles(T value) {
    T result = 0;
    for (int k = static_cast<int>(sizeof(T)) - 1; k >= 0; --k) {
        const ByteDecimal& byte = kByteDecimals[static_cast<uint8_t>(value >> (8 * k))];
        result = static_cast<T>(result * kScaleOfDigits[byte.digits] + byte.value);
        if (byte.digits != 2) {
            break;
        }
    }
    return result;
}

// Each decimal digit becomes one nibble; digits beyond the width are dropped.
uint64_t NibblesFromDecimal(uint32_t value) {
    uint64_t result = 0;
    for (unsigned shift = 0; value != 0; shift += 4) {
        result |= uint64_t{value % 10U} << shift;
        value /= 10U;
    }
    return result;
}

} // namespace

unsigned char DataCoder::ToBCD(unsigned char value) const {
    return DecimalFromNibbles(value);
}

unsigned short DataCoder::ToBCD(unsigned short value) const {
    return DecimalFromNibbles(value);
}

unsigned int DataCoder::ToBCD(unsigned int value) const {
    return DecimalFromNibbles(value);
}

unsigned long long DataCoder::ToBCD(unsigned long long value) const {
    return DecimalFromNibbles(value);
}

unsigned short DataCoder::FromBCD(unsigned short value) const {
    return static_cast<unsigned short>(NibblesFromDecimal(value));
}

unsigned int DataCoder::FromBCD(unsigned int value) const {
    return static_cast<unsigned int>(NibblesFromDecimal(value));
}

} // namespace OrvaDrivers
