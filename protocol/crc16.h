#pragma once

#include <cstdint>

namespace OrvaDrivers {

// Modbus RTU CRC-16 (reflected polynomial 0xA001, start 0xFFFF, no final
// exclusive-or) of length bytes; 0xFFFF for none.
uint16_t ModbusCrc(const unsigned char* bytes, int length);

} // namespace OrvaDrivers
