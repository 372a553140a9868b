#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/dyn_block.h"

namespace OrvaDrivers {

// A reference flag counts only when it is exactly this.
constexpr int kReferenced = 1;

// How a planned value is read from a reply.
enum class PlannedRead : uint8_t {
    Bit,    // `bytes` (1, 2 or 4) at the place, bit `shift` of them; no bytes: the bit is 0
    Number, // a value of codes 80 to 89
    Text,   // `bytes` bytes of text, through the coder's text conversion
};

// One channel's value in the reply of its block, worked out when the blocks
// are planned: where its bytes start, counted from the first data byte, and
// how they are read.
struct PlannedValue {
    int32_t channel;
    int32_t code;
    int32_t offset;
    int32_t bytes;
    int32_t shift;
    PlannedRead read;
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
