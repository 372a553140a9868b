#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvaDrivers {

// The serial channel knows the link parameters only by index into these tables.
inline constexpr int32_t baudrate_table[] = {110,    300,    600,    1200,  2400,  4800,
                                             9600,   14400,  19200,  38400, 56000, 57200,
                                             115200, 128000, 187500, 256000};
inline constexpr int32_t databit_table[] = {7, 8};
inline constexpr float stopbit_table[] = {1.0f, 1.5f, 2.0f};

inline constexpr size_t kBaudRateCount = sizeof(baudrate_table) / sizeof(baudrate_table[0]);
inline constexpr size_t kDataBitCount = sizeof(databit_table) / sizeof(databit_table[0]);
inline constexpr size_t kStopBitCount = sizeof(stopbit_table) / sizeof(stopbit_table[0]);

// Parity is passed through as a code, not an index.
inline constexpr uint32_t kMaxParity = 4;

} // namespace OrvaDrivers
