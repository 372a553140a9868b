#include "protocol/crc16.h"

#include <array>
#include <cstddef>

namespace OrvaDrivers {

namespace {

using CrcTable = std::array<uint16_t, 256>;
// kCrcTables[k][v]: the CRC of byte value v followed by k zero bytes, from a
// zero start. Eight tables let eight bytes be folded in with eight
// independent lookups instead of a chain of eight.
using CrcTables = std::array<CrcTable, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (unsigned int value = 0; value < 256; ++value) {
        unsigned int crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xA001U & (0U - (crc & 1U)));
        }
        tables[0][value] = static_cast<uint16_t>(crc);
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (unsigned int value = 0; value < 256; ++value) {
            const unsigned int before = tables[k - 1][value];
            tables[k][value] = static_cast<uint16_t>((before >> 8) ^ tables[0][before & 0xFFU]);
        }
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

unsigned int Step(unsigned int crc, unsigned char byte) {
    return (crc >> 8) ^ kCrcTables[0][(crc ^ byte) & 0xFFU];
}

} // namespace

uint16_t ModbusCrc(const unsigned char* bytes, int length) {
    unsigned int crc = 0xFFFF;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        const unsigned int low = crc ^ bytes[i] ^ (static_cast<unsigned int>(bytes[i + 1]) << 8);
        crc = kCrcTables[7][low & 0xFFU] ^ kCrcTables[6][low >> 8] ^ kCrcTables[5][bytes[i + 2]] ^
              kCrcTables[4][bytes[i + 3]] ^ kCrcTables[3][bytes[i + 4]] ^
              kCrcTables[2][bytes[i + 5]] ^ kCrcTables[1][bytes[i + 6]] ^
              kCrcTables[0][bytes[i + 7]];
    }
    for (; i < length; ++i) {
        crc = Step(crc, bytes[i]);
    }
    return static_cast<uint16_t>(crc);
}

} // namespace OrvaDrivers
