#pragma once

// Values that prove where they came from: in proof mode every register, coil
// and input holds a hash of its table, its address and the station's
// generation (a counter bumped after every reply), so that no two addresses
// and no two generations agree but by chance, bit by bit. A value taken from
// a shifted, late, foreign or damaged reply cannot pass for the right one.
//
// Register ranges shape the hash so that every type can be read from them
// (addresses modulo 1000, holding and input registers alike):
//
//   100..199  packed BCD: every nibble a decimal digit
//   200..299  text: both bytes printable ASCII (0x21..0x7E), which reads as
//             GB18030 and, a register a code unit, as UTF-16
//   300..399  floats: no byte has its low seven bits set, so that no byte
//             order makes a NaN or an infinity
//
// The station number enters the hash too, so that the stations of one line
// never agree either. Holding registers and coils from kProofWritable up keep
// what is written to them, so that a write can be found again.

#include <cstdint>

namespace fieldlink_sim {

constexpr int kProofWritable = 1000;

uint16_t ProofHolding(int address, uint32_t generation, int station = 1);
uint16_t ProofInputRegister(int address, uint32_t generation, int station = 1);
uint8_t ProofCoil(int address, uint32_t generation, int station = 1);
uint8_t ProofDiscrete(int address, uint32_t generation, int station = 1);

} // namespace fieldlink_sim
