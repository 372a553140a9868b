#include "protocol/crc16.h"

#include <array>

namespace OrvaDrivers {

namespace {

using CrcTable = std::array<uint16_t, 256>;

// The CRC of each byte value from a zero start: one lookup then stands for
// the eight shift-and-xor steps of that byte.
constexpr CrcTable MakeCrcTable() {
    CrcTable table{};
    for (unsigned int value = 0; value < table.size(); ++value) {
        unsigned int crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xA001U & (0U - (crc & 1U)));
        }
        table[value] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr CrcTable kCrcTable = MakeCrcTable();

} // namespace

uint16_t ModbusCrc(const unsigned char* bytes, int length) {
    unsigned int crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc = (crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFFU];
    }
    return static_cast<uint16_t>(crc);
}

} // namespace OrvaDrivers
