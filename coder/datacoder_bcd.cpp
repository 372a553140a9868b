#include "coder/datacoder.h"

namespace OrvaDrivers {

namespace {

// Reads the nibbles from the most significant one as decimal digits; the first
// nibble above 9 ends the number, as it would end a decimal text.
template <typename T> T DecimalFromNibbles(T value) {
    constexpr int kNibbles = static_cast<int>(sizeof(T) * 2);
    T result = 0;
    for (int k = kNibbles - 1; k >= 0; --k) {
        const auto digit = static_cast<unsigned>((value >> (4 * k)) & T{0xF});
        if (digit > 9) {
            break;
        }
        result = static_cast<T>(result * 10U + digit);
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
