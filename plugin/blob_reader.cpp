/*
 * Decodes the host's configuration blob into the property record, the channel list and the area
 * map. The parts are read in order: header, property record, a four-byte gap, an optional channel
 * section and the mapping, with a cursor and a count of remaining bytes moving along together.
 * Each refusal stops the reading and leaves its reason in the layout, while parts read before it
 * stay filled. The driver's own method then derives further settings from the record and numbers
 * the channels.
 */
#include "plugin/blob_reader.h"

#include "plugin/buffer.h"
#include "plugin/driver.h"
#include "records/result_codes.h"

namespace OrvaDrivers {

namespace {

constexpr int64_t kGapSize = 4;
constexpr int64_t kChannelHeaderSize = 8;
// Channels are read only when more than this follows the gap.
constexpr int64_t kChannelSectionThreshold = 43;

uint32_t ReadU32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t ReadI32(const unsigned char* bytes) {
    // two's complement by arithmetic, not by a cast of an out-of-range value
    const uint32_t bits = ReadU32(bytes);
    // For 0xFFFFFFFE the complement is 1, giving -1 - 1 = -2. For 0x80000000 it is 0x7FFFFFFF,
    // giving -2147483647 - 1, so no step leaves the 32-bit range.
    return bits <= 0x7FFFFFFFu ? static_cast<int32_t>(bits) : -static_cast<int32_t>(~bits) - 1;
}

// Takes nine consecutive 32-bit fields without a length check; the caller makes sure that a whole
// record remains.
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

// The record's bytes as far as the blob gives them; the rest stays 0.
void CopyConfiguredFields(const unsigned char* record, uint32_t size, Property& property) {
    // A short record leaves the later fields 0, and bytes beyond the known record size are
    // ignored. With size 0 the record pointer is not touched, so it may be null.
    unsigned char bytes[kPropertyRecordSize] = {};
    for (uint32_t i = 0; i < size && i < static_cast<uint32_t>(kPropertyRecordSize); ++i) {
        bytes[i] = record[i];
    }
    property.station = bytes[0];
    property.unused = bytes[1];
    // Low byte first: E8 03 gives 1000.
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
BlobRefusal OrderRefusal(const Property& property) {
    if (property.crc_order > kMaxCrcOrder) {
        return BlobRefusal::kCrcOrder;
    }
    if (property.word_format > kMaxWordFormat) {
        return BlobRefusal::kWordFormat;
    }
    if (property.dword_format > kMaxDwordFormat) {
        return BlobRefusal::kDwordFormat;
    }
    if (property.float_format > kMaxFloatFormat) {
        return BlobRefusal::kFloatFormat;
    }
    return BlobRefusal::kNone;
}

// All refusals share one result code; only the layout tells them apart.
int Refuse(BlobLayout& layout, BlobRefusal why) {
    layout.refusal = why;
    return kResultBadBlob;
}

} // namespace

int ReadConfigBlob(const unsigned char* blob, int length, Property& property,
                   std::vector<Channel>& channels, PlcConfig& map, BlobLayout* layout) {
    BlobLayout scratch;
    // A caller without interest in the layout passes null, and the scratch object lets the code
    // below write to it without further tests.
    BlobLayout& found = layout != nullptr ? *layout : scratch;
    found = BlobLayout{};
    CopyConfiguredFields(blob, 0, property); // all 0 until the record is read
    channels.clear();
    if (blob == nullptr || length < kShortestBlob) {
        return Refuse(found, BlobRefusal::kShort);
    }
    found.property_length = ReadU32(blob);
    found.version = ReadU32(blob + 4);
    if (found.version != kBlobVersion) {
        return Refuse(found, BlobRefusal::kVersion);
    }
    // This must come before the record is copied, because it keeps the copy within the blob.
    if (found.property_length > static_cast<uint32_t>(length - kBlobHeaderSize)) {
        return Refuse(found, BlobRefusal::kPropertyLength);
    }

    CopyConfiguredFields(blob + kBlobHeaderSize, found.property_length, property);
    const BlobRefusal orders = OrderRefusal(property);
    if (orders != BlobRefusal::kNone) {
        return Refuse(found, orders);
    }
    found.record_taken = true;

    int64_t cursor = kBlobHeaderSize + static_cast<int64_t>(found.property_length);
    if (cursor + kGapSize <= length) {
        found.gap_word = ReadU32(blob + cursor);
    }
    cursor += kGapSize;
    // This can be negative: with 2 bytes after the record, the gap leaves -2. The channel section
    // is then skipped and the mapping test below sees the shortage.
    int64_t remaining = static_cast<int64_t>(length) - cursor;
    // More than 43 means at least 44 bytes: the 8 of the section header and the 36 that
    // ReadChannel takes for one channel.
    found.channel_header = remaining > kChannelSectionThreshold;
    if (found.channel_header) {
        found.channel_word = ReadU32(blob + cursor);
        found.channel_count = ReadI32(blob + cursor + 4);
        const int32_t count = found.channel_count;
        cursor += kChannelHeaderSize;
        remaining -= kChannelHeaderSize;
        if (count > 0) {
            // The count comes from the blob, so memory is reserved only for records that can be
            // there: a count of 1000000 with room for 3 reserves 3.
            const int64_t fit = remaining / kChannelRecordSize;
            channels.reserve(static_cast<size_t>(count < fit ? count : fit));
        }
        // A count larger than the room is not refused; the loop ends at the last whole record, and
        // the mapping is read from there.
        for (int32_t i = 0; remaining >= kChannelRecordSize && i < count; ++i) {
            channels.push_back(ReadChannel(blob + cursor));
            cursor += kChannelRecordSize;
            remaining -= kChannelRecordSize;
        }
    }
    found.mapping_at = cursor;
    found.mapping_room = remaining;
    if (remaining < kShortestMapping) {
        return Refuse(found, BlobRefusal::kNoMapping);
    }
    HK::utils::Buffer mapping(blob + cursor, static_cast<unsigned>(remaining));
    if (!ReadMappingSection(mapping, map, &found.mapping)) {
        return Refuse(found, BlobRefusal::kMappingCount);
    }
    // a text of no bytes would ask for no register on every poll
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].data_type == kCodeText && channels[i].string_length <= 0) {
            found.refused_channel = static_cast<int32_t>(i);
            return Refuse(found, BlobRefusal::kTextLength);
        }
    }
    return kResultDone;
}

int Driver::ReadBlob(const unsigned char* blob, int length) {
    BlobLayout layout;
    const int result = ReadConfigBlob(blob, length, property, channel_list, plc_conf, &layout);
    // The record may have been accepted even though a later part was refused, so this tests the
    // flag and not the result.
    if (layout.record_taken) {
        // The order byte is turned round: 0 selects format 1, and 1 selects format 0.
        property.crc_format = GetFunByFormat(1 - property.crc_order);
        property.string_in_order = property.string_order == 1;
        property.merge_threshold = property.merge_mode == 0 ? kGradeSavesMuch : kGradeContinuous;
        property.reply_delay_us = 0.0f;
    }
    // the driver numbers the channels by their place
    for (size_t i = 0; i < channel_list.size(); ++i) {
        // The index read from the blob is replaced, so an index is always a valid place in the
        // list. This also happens for channels read before a refusal.
        channel_list[i].index = static_cast<int32_t>(i);
        // Keeps each configured address at the channel's number. Entries are appended, so the two
        // lists line up only if this one was empty before.
        base_addresses.push_back(channel_list[i].address);
    }
    return result;
}

} // namespace OrvaDrivers
