#pragma once

#include <cstdint>

namespace OrvaDrivers {

// One configured channel: the 36-byte record of the blob, field for field.
struct Channel {
    int32_t index;
    int32_t area;
    int32_t address;
    int32_t physical_address;
    int32_t data_type;
    int32_t string_length;
    int32_t span;
    int32_t access; // 0 read only, 1 write only, other read and write
    int32_t referenced;
};

static_assert(sizeof(Channel) == 36, "a channel record is 36 bytes");

constexpr int kChannelRecordSize = 36;
constexpr int kAccessReadOnly = 0;
constexpr int kAccessWriteOnly = 1;

} // namespace OrvaDrivers
