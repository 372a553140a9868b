/*
 * Computes the content of any simulated register or bit from table, address, generation and
 * station alone. Nothing is stored, so whoever knows those four can work out the expected value
 * again. The register functions go through Register, which picks the word's shape by address,
 * while the bit functions keep the hash's lowest bit.
 */
#include "tools/sim/proof_values.h"

namespace fieldlink_sim {

namespace {

// The 64-bit underlying type is needed: Hash shifts a table number left by 56.
enum Table : uint64_t { kCoils = 1, kDiscrete = 2, kHolding = 3, kInput = 4 };

constexpr int kBcdFirst = 100;
constexpr int kTextFirst = 200;
constexpr int kFloatFirst = 300;
constexpr int kRangeEnd = 400;
constexpr int kRangeWidth = 100;
constexpr int kRangeCycle = 1000;

// splitmix64's finaliser: every output bit depends on every input bit.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t Hash(Table table, int address, uint32_t generation, int station) {
    // The fields do not overlap: generation in bits 0..31, address in 32..47, station in 48..55,
    // table above. Station numbers equal modulo 256 share their values.
    const uint64_t key = table << 56 | (static_cast<uint64_t>(station) & 0xFFu) << 48 |
                         (static_cast<uint64_t>(address) & 0xFFFFu) << 32 | generation;
    return Mix(key);
}

uint16_t Bcd(uint64_t hash) {
    uint16_t word = 0;
    for (int digit = 0; digit < 4; ++digit) {
        // Each digit comes from its own hash byte: low bytes 0x2F and 0x10 give 7 and 6, so the
        // word ends in 0x67.
        word = static_cast<uint16_t>(word | (hash >> (8 * digit) & 0xFFu) % 10u << (4 * digit));
    }
    return word;
}

uint8_t Printable(uint64_t byte) {
    constexpr uint64_t kFirst = 0x21;
    constexpr uint64_t kCount = 0x7E - 0x21 + 1;
    return static_cast<uint8_t>(kFirst + (byte & 0xFFu) % kCount);
}

uint8_t FloatSafe(uint64_t byte) {
    const auto b = static_cast<uint8_t>(byte);
    // 0x7F becomes 0x7E and 0xFF becomes 0xFE.
    return (b & 0x7Fu) == 0x7Fu ? static_cast<uint8_t>(b ^ 1u) : b;
}

uint16_t Register(Table table, int address, uint32_t generation, int station) {
    const uint64_t hash = Hash(table, address, generation, station);
    const int place = address % kRangeCycle;
    if (place >= kBcdFirst && place < kBcdFirst + kRangeWidth) {
        return Bcd(hash);
    }
    if (place >= kTextFirst && place < kTextFirst + kRangeWidth) {
        return static_cast<uint16_t>(Printable(hash >> 8) << 8 | Printable(hash));
    }
    if (place >= kFloatFirst && place < kRangeEnd) {
        return static_cast<uint16_t>(FloatSafe(hash >> 8) << 8 | FloatSafe(hash));
    }
    return static_cast<uint16_t>(hash);
}

} // namespace

uint16_t ProofHolding(int address, uint32_t generation, int station) {
    return Register(kHolding, address, generation, station);
}

uint16_t ProofInputRegister(int address, uint32_t generation, int station) {
    return Register(kInput, address, generation, station);
}

uint8_t ProofCoil(int address, uint32_t generation, int station) {
    return static_cast<uint8_t>(Hash(kCoils, address, generation, station) & 1u);
}

uint8_t ProofDiscrete(int address, uint32_t generation, int station) {
    return static_cast<uint8_t>(Hash(kDiscrete, address, generation, station) & 1u);
}

} // namespace fieldlink_sim
