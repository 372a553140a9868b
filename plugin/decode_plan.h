#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks/dyn_block.h"

namespace OrvaDrivers {

// A reference flag counts only when it is exactly this.
constexpr int kReferenced = 1;

class DataCoder;

// How a planned value is read from a reply: a bit, or a value of codes 80 to
// 89 by its code, or a text.
enum class PlannedRead : uint8_t {
    Zero,  // a bit no rule gives bytes to, or a value before the data: 0
    Bit8,  // bit `shift` of the byte at the place
    Bit16, // bit `shift` of the 16-bit value at the place
    Bit32, // bit `shift` of the 32-bit value at the place
    U8,
    S8,
    Bcd8,
    U16,
    S16,
    Bcd16,
    U32,
    S32,
    Bcd32,
    Float,
    Text, // `bytes` bytes of text, through the coder's text conversion
};

// One channel's value in the reply of its block, worked out when the blocks
// are planned: where its bytes start, counted from the first data byte, and
// how they are read. Only texts are read through the coder's cursor; every
// other value's bytes lie inside the block's data, at `offset`.
struct PlannedValue {
    int32_t channel;
    int32_t code;
    int32_t offset;
    int32_t bytes;
    int32_t shift;
    PlannedRead read;
    // a single bit of a byte, whose run stands on consecutive channels and
    // consecutive bits of the data
    bool bit_stride = false;
    // values from this one on, in the block, that are read the same way
    uint16_t run = 1;
};

// Whether a value is a single bit of the byte at its place.
inline bool IsBitOfByte(const PlannedValue& value) {
    return value.read == PlannedRead::Bit8 && value.offset >= 0 && value.shift >= 0 &&
           value.shift < 8;
}

// Whether `after` is the channel after `before` and its bit the bit after
// before's, both single bits of a byte: a run of such values is unpacked in
// one loop.
inline bool FollowsBit(const PlannedValue& before, const PlannedValue& after) {
    return IsBitOfByte(before) && IsBitOfByte(after) && after.channel == before.channel + 1 &&
           int64_t{after.offset} * 8 + after.shift == int64_t{before.offset} * 8 + before.shift + 1;
}

// A value of a grouped block, in channel order: its channel, its read, and
// its place among the block's values in the plan.
struct PlannedStore {
    int32_t channel;
    uint16_t place;
    PlannedRead read;
};

// The values of one block: decode_plan[begin] up to decode_plan[end], whose
// bytes lie in the first `bytes` bytes of the block's data. A grouped block's
// values stand by their read, not by channel: they are read a run at a time
// and then stored in channel order, as the end - begin entries of
// store_order from `stores` on say.
struct PlannedBlock {
    uint32_t begin;
    uint32_t end;
    int32_t bytes;
    bool grouped = false;
    uint32_t stores = 0;
};

inline float FloatOfBits(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Where the bytes of a 16-bit, a 32-bit and a float value stand, in the orders
// of one coder: byte k of the value, counted from the most significant, is
// place[word[k]] (and so on). Learnt from the coder itself, so that the coder
// stays the one definition of its orders.
struct ValueLayout {
    uint8_t word[2] = {0, 1};
    uint8_t dword[4] = {0, 1, 2, 3};
    uint8_t real[4] = {0, 1, 2, 3};

    // The coder's orders; reading through it restores its defaults.
    static ValueLayout Of(DataCoder& coder);

    uint32_t Word(const unsigned char* place) const {
        return static_cast<uint32_t>(place[word[0]]) << 8 | place[word[1]];
    }
    uint32_t Dword(const unsigned char* place) const { return Assemble(place, dword); }
    uint32_t RealBits(const unsigned char* place) const { return Assemble(place, real); }
    float Real(const unsigned char* place) const { return FloatOfBits(RealBits(place)); }

    // Whether every order puts the most significant byte first.
    bool MostSignificantFirst() const {
        return word[0] == 0 && word[1] == 1 && InPlace(dword) && InPlace(real);
    }

private:
    static bool InPlace(const uint8_t (&order)[4]) {
        return order[0] == 0 && order[1] == 1 && order[2] == 2 && order[3] == 3;
    }
    static uint32_t Assemble(const unsigned char* place, const uint8_t (&order)[4]) {
        return static_cast<uint32_t>(place[order[0]]) << 24 |
               static_cast<uint32_t>(place[order[1]]) << 16 |
               static_cast<uint32_t>(place[order[2]]) << 8 | place[order[3]];
    }
};

// The layout of a coder whose orders all put the most significant byte
// first, as the wire's own header fields do: byte places known when compiled.
struct MostSignificantFirstLayout {
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH < 6
    // No byte-reverse instruction before ARMv6: the compiler's byte-swapped
    // load, which the shifted form becomes, costs more than adding the bytes.
    static uint32_t Word(const unsigned char* place) {
        return place[0] * 256u + place[1];
    }
    static uint32_t Dword(const unsigned char* place) {
        return ((place[0] * 256u + place[1]) * 256u + place[2]) * 256u + place[3];
    }
#else
    static uint32_t Word(const unsigned char* place) {
        return static_cast<uint32_t>(place[0]) << 8 | place[1];
    }
    static uint32_t Dword(const unsigned char* place) {
        return static_cast<uint32_t>(place[0]) << 24 | static_cast<uint32_t>(place[1]) << 16 |
               static_cast<uint32_t>(place[2]) << 8 | place[3];
    }
#endif
    static uint32_t RealBits(const unsigned char* place) {
        return Dword(place);
    }
    static float Real(const unsigned char* place) {
        return FloatOfBits(Dword(place));
    }
};

// The block's first and last channel, when both lie inside the channel list.
inline bool BlockChannelRange(const CollectDynBlock& block, size_t channels, int32_t& first,
                              int32_t& last) {
    if (block.channels.empty()) {
        return false;
    }
    first = block.channels.front();
    last = block.channels.back();
    return first >= 0 && first <= last && static_cast<size_t>(last) < channels;
}

} // namespace OrvaDrivers
