#include "tools/sim/proof_values.h"

namespace fieldlink_sim {

uint16_t ProofHolding(int address, uint32_t generation) {
    return static_cast<uint16_t>((static_cast<uint32_t>(address) & 0xFFu) << 8 |
                                 (generation & 0xFFu));
}

uint16_t ProofInputRegister(int address, uint32_t generation) {
    return ProofHolding(address + 128, generation);
}

uint8_t ProofCoil(int address, uint32_t generation) {
    return static_cast<uint8_t>((static_cast<uint32_t>(address) + generation) & 1u);
}

uint8_t ProofDiscrete(int address, uint32_t generation) {
    return static_cast<uint8_t>((static_cast<uint32_t>(address) / 2 + generation + 1) & 1u);
}

} // namespace fieldlink_sim
