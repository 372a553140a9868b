#pragma once

#include <cstdint>

namespace OrvaDrivers {
namespace byte_orders {

// One entry per byte order: each codes a value at a place byte by byte, so
// neither the host's byte order nor alignment matters, and returns the number
// of bytes coded. Bytes are numbered from the most significant one.

int EncodeShort0(unsigned char* place, uint16_t value); // 1 2
int EncodeShort1(unsigned char* place, uint16_t value); // 2 1
int DecodeShort0(const unsigned char* place, uint16_t& value);
int DecodeShort1(const unsigned char* place, uint16_t& value);

int EncodeInt0(unsigned char* place, uint32_t value); // 1 2 3 4
int EncodeInt1(unsigned char* place, uint32_t value); // 2 1 4 3
int EncodeInt2(unsigned char* place, uint32_t value); // 3 4 1 2
int EncodeInt3(unsigned char* place, uint32_t value); // 4 3 2 1
int DecodeInt0(const unsigned char* place, uint32_t& value);
int DecodeInt1(const unsigned char* place, uint32_t& value);
int DecodeInt2(const unsigned char* place, uint32_t& value);
int DecodeInt3(const unsigned char* place, uint32_t& value);

// floats: the IEEE single bit pattern in the same four orders
int EncodeFloat0(unsigned char* place, float value);
int EncodeFloat1(unsigned char* place, float value);
int EncodeFloat2(unsigned char* place, float value);
int EncodeFloat3(unsigned char* place, float value);
int DecodeFloat0(const unsigned char* place, float& value);
int DecodeFloat1(const unsigned char* place, float& value);
int DecodeFloat2(const unsigned char* place, float& value);
int DecodeFloat3(const unsigned char* place, float& value);

// 8-byte values, selected by the float order and read as four registers:
//   0 (fmt1234): 1 2 3 4 5 6 7 8  registers in order, high byte first
//   1 (fmt2143): 2 1 4 3 6 5 8 7  registers in order, low byte first
//   2 (fmt3412): 7 8 5 6 3 4 1 2  registers reversed, high byte first
//   3 (fmt4321): 8 7 6 5 4 3 2 1  registers reversed, low byte first
int EncodeLWord0(unsigned char* place, uint64_t value);
int EncodeLWord1(unsigned char* place, uint64_t value);
int EncodeLWord2(unsigned char* place, uint64_t value);
int EncodeLWord3(unsigned char* place, uint64_t value);
int DecodeLWord0(const unsigned char* place, uint64_t& value);
int DecodeLWord1(const unsigned char* place, uint64_t& value);
int DecodeLWord2(const unsigned char* place, uint64_t& value);
int DecodeLWord3(const unsigned char* place, uint64_t& value);

// doubles: the IEEE double bit pattern in the 8-byte orders above
int EncodeLReal0(unsigned char* place, double value);
int EncodeLReal1(unsigned char* place, double value);
int EncodeLReal2(unsigned char* place, double value);
int EncodeLReal3(unsigned char* place, double value);
int DecodeLReal0(const unsigned char* place, double& value);
int DecodeLReal1(const unsigned char* place, double& value);
int DecodeLReal2(const unsigned char* place, double& value);
int DecodeLReal3(const unsigned char* place, double& value);

} // namespace byte_orders
} // namespace OrvaDrivers
