#pragma once

// Values that prove where they came from: in proof mode every register holds
// its own address and the station's generation, a counter bumped after every
// reply, and coils and inputs follow a pattern that turns over with each
// generation. A value taken from a shifted, late, foreign or damaged reply
// cannot pass for the right one.
//
//   holding register a: high byte a mod 256, low byte the generation mod 256
//   input register a:   high byte (a + 128) mod 256, low byte as above
//   coil a:             (a + generation) mod 2
//   discrete input a:   (a / 2 + generation + 1) mod 2
//
// Holding registers and coils from kProofWritable up keep what is written to
// them, so that a write can be found again.

#include <cstdint>

namespace fieldlink_sim {

constexpr int kProofWritable = 1000;

uint16_t ProofHolding(int address, uint32_t generation);
uint16_t ProofInputRegister(int address, uint32_t generation);
uint8_t ProofCoil(int address, uint32_t generation);
uint8_t ProofDiscrete(int address, uint32_t generation);

} // namespace fieldlink_sim
