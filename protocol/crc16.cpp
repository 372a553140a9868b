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

unsigned int Step(unsigned int crc, unsigned char byte) {
    return (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFU];
}

} // namespace

// Four bytes a round: a frame's CRC is a chain of lookups, and the loop's own
// count and branch would otherwise cost a third of it.
uint16_t ModbusCrc(const unsigned char* bytes, int length) {
    unsigned int crc = 0xFFFF;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        crc = Step(Step(Step(Step(crc, bytes[i]), bytes[i + 1]), bytes[i + 2]), bytes[i + 3]);
    }
    for (; i < length; ++i) {
        crc = Step(crc, bytes[i]);
    }
    return static_cast<uint16_t>(crc);
}

} // namespace OrvaDrivers
