#pragma once

#include <cstdint>

// The Modbus words the master uses: the function codes it sends and the most
// units one request may carry.
namespace OrvaDrivers {
namespace modbus {

constexpr uint32_t kReadCoils = 1;
constexpr uint32_t kReadDiscreteInputs = 2;
constexpr uint32_t kReadHoldingRegisters = 3;
constexpr uint32_t kReadInputRegisters = 4;
constexpr uint32_t kWriteSingleCoil = 5;
constexpr uint32_t kWriteSingleRegister = 6;
constexpr uint32_t kWriteMultipleCoils = 15;
constexpr uint32_t kWriteMultipleRegisters = 16;

// Most units of one read request: registers (functions 3 and 4), coils or
// inputs (1 and 2); of one write request: registers (16), coils (15).
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxReadBits = 2000;
constexpr int kMaxWriteRegisters = 123;
constexpr int kMaxWriteCoils = 1968;

// A read request on the line: station, function, address, quantity, CRC.
constexpr int kReadRequestBytes = 8;

// Replies of functions 1 and 2 carry bits, eight to a byte.
constexpr bool ReadsBits(uint32_t function) {
    return function == kReadCoils || function == kReadDiscreteInputs;
}

// Functions 6 and 16 write registers.
constexpr bool WritesRegisters(uint32_t function) {
    return function == kWriteSingleRegister || function == kWriteMultipleRegisters;
}

} // namespace modbus
} // namespace OrvaDrivers
