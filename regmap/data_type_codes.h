#pragma once

#include <cstdint>

namespace OrvaDrivers {

// Data type codes of channels and command items, and the bounds that classify
// a code by size.
constexpr int kCodeLastBit = 63;      // 0..63: bit n of the value at the address
constexpr int kCodeBitOfBitArea = 64; // one coil or discrete input
// Every code up to this one (the bit codes, 64 and the codes without a
// value) is an item of one bit: read as a bit, written on or off.
constexpr int kCodeLastBitItem = 79;
constexpr int kCodeU8 = 80;
constexpr int kCodeS8 = 81;
constexpr int kCodeBcd8 = 82;
constexpr int kCodeU16 = 83;
constexpr int kCodeS16 = 84;
constexpr int kCodeBcd16 = 85;
constexpr int kCodeU32 = 86;
constexpr int kCodeS32 = 87;
constexpr int kCodeBcd32 = 88;
constexpr int kCodeFloat = 89;
constexpr int kCodeText = 90;
constexpr int kCodeU64 = 91;
constexpr int kCodeS64 = 92;
constexpr int kCodeBcd64 = 93;
constexpr int kCodeDouble = 94;

// Function code of an area that cannot be read or written.
constexpr uint32_t kNoFunctionCode = 255;

// Register-map lookups answer this for "no address".
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

// Area kind of an area without any rule: matches no row of any kind table.
constexpr uint32_t kNoAreaKind = 0xFFFFFFFFu;

} // namespace OrvaDrivers
