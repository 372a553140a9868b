#pragma once

// Values laid out the way a station keeps them in its registers, written
// independently of the driver: the station file fills registers with these,
// and the end-to-end tests compute from them what the driver must read.
//
// Byte orders are named by the bytes of the value, 1 the most significant, in
// the order they stand on the wire: "12" / "21" for 16 bits, "1234", "2143",
// "3412", "4321" for 32 bits. Registers go out high byte first.

#include <cstdint>
#include <string>
#include <vector>

namespace fieldlink_sim {

using Bytes = std::vector<unsigned char>;

// Order index of a name: 0..1 for 16 bits, 0..3 for 32 bits; -1 if unknown.
int WordOrderOf(const std::string& name);
int DwordOrderOf(const std::string& name);

Bytes Wire16(uint16_t value, int order);
Bytes Wire32(uint32_t value, int order);
Bytes WireFloat(float value, int order);

// 1234 -> 0x1234 (digits as nibbles)
uint32_t DecimalToBcd(uint32_t value);

// UTF-8 text as station bytes: "ascii" or "gb18030" (GB18030 bytes),
// "utf16be", "utf16le". False with the reason when the text cannot be coded.
bool EncodeText(const std::string& utf8, const std::string& encoding, Bytes& out,
                std::string& error);
// Exchanges the two bytes of every register (a trailing odd byte moves up).
Bytes SwapPairs(const Bytes& bytes);

// Wire bytes two to a register, high byte first; an odd byte ends as a high byte.
std::vector<uint16_t> WireToRegisters(const Bytes& bytes);

} // namespace fieldlink_sim
