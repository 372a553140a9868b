/*
 * Codes 2, 4 and 8-byte values into and out of raw bytes, one function per byte order. Each entry
 * pairs a value with a slot table; Put and Get do the shifting, and floating-point values pass
 * through an unsigned integer of the same size first. Encoding and decoding share a table, which
 * is what makes them inverses. No entry checks the room at the place, so the caller must provide
 * as many bytes as the value is wide.
 */
#include "coder/byte_order_entries.h"

#include <cstddef>
#include <cstring>

namespace OrvaDrivers {
namespace byte_orders {

namespace {

// kSlots[i] names the byte (0 = most significant) that stands at place i.
constexpr unsigned char kWordHighFirst[2] = {0, 1};
constexpr unsigned char kWordLowFirst[2] = {1, 0};
// Every table must name each byte exactly once: a repeated slot would lose one byte on encoding
// and merge two on decoding.
constexpr unsigned char kInt1234[4] = {0, 1, 2, 3};
constexpr unsigned char kInt2143[4] = {1, 0, 3, 2};
constexpr unsigned char kInt3412[4] = {2, 3, 0, 1};
constexpr unsigned char kInt4321[4] = {3, 2, 1, 0};
constexpr unsigned char kLong1234[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr unsigned char kLong2143[8] = {1, 0, 3, 2, 5, 4, 7, 6};
constexpr unsigned char kLong3412[8] = {6, 7, 4, 5, 2, 3, 0, 1};
constexpr unsigned char kLong4321[8] = {7, 6, 5, 4, 3, 2, 1, 0};

// N is deduced from the table and must equal the size of T, as a longer table would shift by more
// than the value's width. With 0x12345678 and kInt2143, place 0 has slot 1, so the shift is 8 * (4
// - 1 - 1) = 16 and the byte 0x34; the whole result is 34 12 78 56.
template <typename T, size_t N>
int Put(unsigned char* place, T value, const unsigned char (&slots)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const unsigned shift = 8U * static_cast<unsigned>(N - 1U - slots[i]);
        place[i] = static_cast<unsigned char>(value >> shift);
    }
    return static_cast<int>(N);
}

// Reverses Put by shifting each byte back to the position its slot names, so 34 12 78 56 with
// kInt2143 gives 0x12345678 again.
template <typename T, size_t N>
int Get(const unsigned char* place, T& value, const unsigned char (&slots)[N]) {
    T assembled = 0;
    for (size_t i = 0; i < N; ++i) {
        const unsigned shift = 8U * static_cast<unsigned>(N - 1U - slots[i]);
        // The byte is widened to T before the shift; as a plain int it could not be shifted by the
        // 56 bits an 8-byte value needs.
        assembled = static_cast<T>(assembled | static_cast<T>(static_cast<T>(place[i]) << shift));
    }
    value = assembled;
    return static_cast<int>(N);
}

// Copying the bits with memcpy keeps the exact pattern and avoids reading a float through an
// integer pointer, which the language does not allow. The table must have four slots.
template <size_t N>
int PutFloat(unsigned char* place, float value, const unsigned char (&slots)[N]) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Put(place, bits, slots);
}

// The integer is assembled in full before it becomes a float, so no half-swapped pattern is ever
// handled as a floating-point value.
template <size_t N>
int GetFloat(const unsigned char* place, float& value, const unsigned char (&slots)[N]) {
    uint32_t bits = 0;
    const int coded = Get(place, bits, slots);
    std::memcpy(&value, &bits, sizeof value);
    return coded;
}

// Same route as PutFloat with a 64-bit pattern, so the table must have eight slots.
template <size_t N>
int PutDouble(unsigned char* place, double value, const unsigned char (&slots)[N]) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Put(place, bits, slots);
}

template <size_t N>
int GetDouble(const unsigned char* place, double& value, const unsigned char (&slots)[N]) {
    uint64_t bits = 0;
    const int coded = Get(place, bits, slots);
    std::memcpy(&value, &bits, sizeof value);
    return coded;
}

} // namespace

int EncodeShort0(unsigned char* place, uint16_t value) {
    return Put(place, value, kWordHighFirst);
}
// 0x1234 is stored as 34 12.
int EncodeShort1(unsigned char* place, uint16_t value) {
    return Put(place, value, kWordLowFirst);
}
int DecodeShort0(const unsigned char* place, uint16_t& value) {
    return Get(place, value, kWordHighFirst);
}
int DecodeShort1(const unsigned char* place, uint16_t& value) {
    return Get(place, value, kWordLowFirst);
}

int EncodeInt0(unsigned char* place, uint32_t value) {
    return Put(place, value, kInt1234);
}
int EncodeInt1(unsigned char* place, uint32_t value) {
    return Put(place, value, kInt2143);
}
// Swaps the two registers but keeps the bytes inside each: 0x12345678 is stored as 56 78 12 34.
int EncodeInt2(unsigned char* place, uint32_t value) {
    return Put(place, value, kInt3412);
}
// Full reversal: 0x12345678 is stored as 78 56 34 12.
int EncodeInt3(unsigned char* place, uint32_t value) {
    return Put(place, value, kInt4321);
}
int DecodeInt0(const unsigned char* place, uint32_t& value) {
    return Get(place, value, kInt1234);
}
int DecodeInt1(const unsigned char* place, uint32_t& value) {
    return Get(place, value, kInt2143);
}
int DecodeInt2(const unsigned char* place, uint32_t& value) {
    return Get(place, value, kInt3412);
}
int DecodeInt3(const unsigned char* place, uint32_t& value) {
    return Get(place, value, kInt4321);
}

int EncodeFloat0(unsigned char* place, float value) {
    return PutFloat(place, value, kInt1234);
}
int EncodeFloat1(unsigned char* place, float value) {
    return PutFloat(place, value, kInt2143);
}
// 1.0f has the pattern 0x3F800000 and is stored as 00 00 3F 80.
int EncodeFloat2(unsigned char* place, float value) {
    return PutFloat(place, value, kInt3412);
}
int EncodeFloat3(unsigned char* place, float value) {
    return PutFloat(place, value, kInt4321);
}
int DecodeFloat0(const unsigned char* place, float& value) {
    return GetFloat(place, value, kInt1234);
}
int DecodeFloat1(const unsigned char* place, float& value) {
    return GetFloat(place, value, kInt2143);
}
int DecodeFloat2(const unsigned char* place, float& value) {
    return GetFloat(place, value, kInt3412);
}
int DecodeFloat3(const unsigned char* place, float& value) {
    return GetFloat(place, value, kInt4321);
}

int EncodeLWord0(unsigned char* place, uint64_t value) {
    return Put(place, value, kLong1234);
}
// 0x0102030405060708 is stored as 02 01 04 03 06 05 08 07.
int EncodeLWord1(unsigned char* place, uint64_t value) {
    return Put(place, value, kLong2143);
}
int EncodeLWord2(unsigned char* place, uint64_t value) {
    return Put(place, value, kLong3412);
}
int EncodeLWord3(unsigned char* place, uint64_t value) {
    return Put(place, value, kLong4321);
}
int DecodeLWord0(const unsigned char* place, uint64_t& value) {
    return Get(place, value, kLong1234);
}
int DecodeLWord1(const unsigned char* place, uint64_t& value) {
    return Get(place, value, kLong2143);
}
// The bytes 07 08 05 06 03 04 01 02 read back as 0x0102030405060708.
int DecodeLWord2(const unsigned char* place, uint64_t& value) {
    return Get(place, value, kLong3412);
}
int DecodeLWord3(const unsigned char* place, uint64_t& value) {
    return Get(place, value, kLong4321);
}

int EncodeLReal0(unsigned char* place, double value) {
    return PutDouble(place, value, kLong1234);
}
int EncodeLReal1(unsigned char* place, double value) {
    return PutDouble(place, value, kLong2143);
}
// 1.0 has the pattern 0x3FF0000000000000, so six zero bytes come first, then 3F F0.
int EncodeLReal2(unsigned char* place, double value) {
    return PutDouble(place, value, kLong3412);
}
int EncodeLReal3(unsigned char* place, double value) {
    return PutDouble(place, value, kLong4321);
}
int DecodeLReal0(const unsigned char* place, double& value) {
    return GetDouble(place, value, kLong1234);
}
int DecodeLReal1(const unsigned char* place, double& value) {
    return GetDouble(place, value, kLong2143);
}
int DecodeLReal2(const unsigned char* place, double& value) {
    return GetDouble(place, value, kLong3412);
}
int DecodeLReal3(const unsigned char* place, double& value) {
    return GetDouble(place, value, kLong4321);
}

} // namespace byte_orders
} // namespace OrvaDrivers
