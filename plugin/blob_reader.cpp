#include <cstdint>

#include "plugin/buffer.h"
#include "plugin/driver.h"
#include "regmap/mapping_reader.h"

namespace OrvaDrivers {

namespace {

constexpr uint32_t kBlobVersion = 2000;
constexpr int kHeaderSize = 8;
constexpr int kShortestBlob = 22;
constexpr int64_t kGapSize = 4;
constexpr int64_t kChannelHeaderSize = 8;
// Channels are read only when more than this follows the gap.
constexpr int64_t kChannelSectionThreshold = 43;
constexpr int64_t kShortestMapping = 4;

uint32_t ReadU32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t ReadI32(const unsigned char* bytes) {
    // two's complement by arithmetic, not by a cast of an out-of-range value
    const uint32_t bits = ReadU32(bytes);
    return bits <= 0x7FFFFFFFu ? static_cast<int32_t>(bits) : -static_cast<int32_t>(~bits) - 1;
}

Channel ReadChannel(const unsigned char* record) {
    Channel channel;
    channel.index = ReadI32(record);
    channel.area = ReadI32(record + 4);
    channel.address = ReadI32(record + 8);
    channel.physical_address = ReadI32(record + 12);
    channel.data_type = ReadI32(record + 16);
    channel.string_length = ReadI32(record + 20);
    channel.span = ReadI32(record + 24);
    channel.access = ReadI32(record + 28);
    channel.referenced = ReadI32(record + 32);
    return channel;
}

void ClearConfiguredFields(Property& property) {
    property.station = 0;
    property.unused = 0;
    property.timeout = 0;
    property.word_format = 0;
    property.dword_format = 0;
    property.float_format = 0;
    property.string_order = 0;
    property.string_encoding = 0;
    property.crc_order = 0;
    property.merge_mode = 0;
    property.coil_multi_write = 0;
    property.register_multi_write = 0;
    property.reply_delay = 0;
}

// The record's bytes as far as the blob gives them; the rest stays 0.
void CopyConfiguredFields(const unsigned char* record, uint32_t size, Property& property) {
    unsigned char bytes[kPropertyRecordSize] = {};
    for (uint32_t i = 0; i < size && i < static_cast<uint32_t>(kPropertyRecordSize); ++i) {
        bytes[i] = record[i];
    }
    property.station = bytes[0];
    property.unused = bytes[1];
    property.timeout = static_cast<unsigned short>(bytes[2] | bytes[3] << 8);
    property.word_format = bytes[4];
    property.dword_format = bytes[5];
    property.float_format = bytes[6];
    property.string_order = bytes[7];
    property.string_encoding = bytes[8];
    property.crc_order = bytes[9];
    property.merge_mode = bytes[10];
    property.coil_multi_write = bytes[11];
    property.register_multi_write = bytes[12];
    property.reply_delay = bytes[13];
}

// Orders the coders have no entry for would reach them unchecked.
bool HasUsableOrders(const Property& property) {
    return property.crc_order <= 1 && property.word_format <= 1 && property.dword_format <= 3 &&
           property.float_format <= 3;
}

} // namespace

int Driver::ReadBlob(const unsigned char* blob, int length) {
    ClearConfiguredFields(property);
    if (blob == nullptr || length < kShortestBlob) {
        return kResultBadBlob;
    }
    const uint32_t property_size = ReadU32(blob);
    if (ReadU32(blob + 4) != kBlobVersion) {
        return kResultBadBlob;
    }
    if (property_size > static_cast<uint32_t>(length - kHeaderSize)) {
        return kResultBadBlob;
    }

    CopyConfiguredFields(blob + kHeaderSize, property_size, property);
    if (!HasUsableOrders(property)) {
        return kResultBadBlob;
    }
    property.crc_format = GetFunByFormat(1 - property.crc_order);
    property.string_in_order = property.string_order == 1;
    property.merge_threshold = property.merge_mode == 0 ? kGradeSavesMuch : kGradeContinuous;
    property.reply_delay_us = 0.0f;

    int64_t cursor = kHeaderSize + static_cast<int64_t>(property_size) + kGapSize;
    int64_t remaining = static_cast<int64_t>(length) - cursor;
    if (remaining > kChannelSectionThreshold) {
        const int32_t count = ReadI32(blob + cursor + 4);
        cursor += kChannelHeaderSize;
        remaining -= kChannelHeaderSize;
        if (count > 0) {
            const int64_t fit = remaining / kChannelRecordSize;
            channel_list.reserve(static_cast<size_t>(count < fit ? count : fit));
        }
        for (int32_t i = 0; remaining >= kChannelRecordSize && i < count; ++i) {
            Channel channel = ReadChannel(blob + cursor);
            channel.index = i;
            channel_list.push_back(channel);
            base_addresses.push_back(channel.address);
            cursor += kChannelRecordSize;
            remaining -= kChannelRecordSize;
        }
    }
    if (remaining < kShortestMapping) {
        return kResultBadBlob;
    }
    HK::utils::Buffer mapping(blob + cursor, static_cast<unsigned>(remaining));
    if (!ReadMappingSection(mapping, plc_conf)) {
        return kResultBadBlob;
    }
    return kResultDone;
}

} // namespace OrvaDrivers
