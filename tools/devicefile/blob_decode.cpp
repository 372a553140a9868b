/*
 * Builds the editable device model from a blob, using what the driver's reader found in it.
 * DecodeBlob stops at a refusal; otherwise it takes the property record, the gap word, the
 * channels and the mapping in turn, then adds notes to the channels. Besides the values the driver
 * uses, it keeps ignored words, surplus bytes and counts that disagree with the lists, since the
 * JSON made from the model has to give the same bytes again. Doubts go to the warnings list when
 * the caller passes one and do not stop the decoding.
 */
#include <string>

#include "tools/devicefile/blob_reading.h"
#include "tools/devicefile/device_file.h"
#include "tools/devicefile/type_names.h"

namespace fieldlink_tools {

namespace {

// The record's fields as the driver took them, and the bytes after them that
// it skips.
void TakeProperty(const Bytes& blob, const DriverReading& read, DeviceModel& device) {
    const OrvaDrivers::Property& from = read.property;
    testbed::BlobProperty& p = device.property;
    p.station = from.station;
    p.unused = from.unused;
    p.timeout = from.timeout;
    p.word_format = from.word_format;
    p.dword_format = from.dword_format;
    p.float_format = from.float_format;
    p.string_order = from.string_order;
    p.string_encoding = from.string_encoding;
    p.crc_order = from.crc_order;
    p.merge_mode = from.merge_mode;
    p.coil_multi_write = from.coil_multi_write;
    p.register_multi_write = from.register_multi_write;
    p.reply_delay = from.reply_delay;
    const uint32_t length = read.layout.property_length;
    // A record 3 bytes longer than the known fields puts those 3 bytes into extra; a shorter one
    // notes its length in record_length. When the sizes match, neither is set.
    if (length > testbed::kBlobPropertySize) {
        const auto first = blob.begin() + static_cast<long>(OrvaDrivers::kBlobHeaderSize +
                                                            testbed::kBlobPropertySize);
        p.extra.assign(first, first + static_cast<long>(length - testbed::kBlobPropertySize));
    } else if (length < testbed::kBlobPropertySize) {
        device.record_length = length;
    }
}

testbed::BlobArea AreaOf(const OrvaDrivers::RegisterMapInfo& info) {
    testbed::BlobArea area;
    area.first_text = info.first_text;
    area.name = info.area_name;
    area.third_text = info.third_text;
    area.fourth_text = info.fourth_text;
    area.ranges = info.address_ranges;
    area.rules = info.type_confs;
    area.read_code = info.read_code;
    area.write_code = info.write_code;
    area.max_block = info.max_block;
    area.address_step = info.address_step;
    return area;
}

// The areas the reader read to their last word; what follows them is kept as
// the trailer, byte for byte.
void TakeMapping(const Bytes& blob, const DriverReading& read, DeviceModel& device,
                 std::vector<std::string>* warnings) {
    const OrvaDrivers::MappingLayout& mapping = read.layout.mapping;
    device.mapping_header = mapping.header;
    if (mapping.header) {
        device.mapping_word = mapping.ignored_word;
        // Areas past whole_areas were cut off by the end of the data. They are not turned into
        // model areas; their bytes stay in the trailer below.
        for (size_t i = 0; i < mapping.whole_areas; ++i) {
            device.areas.push_back(AreaOf(read.map.areas[i]));
        }
        // The announced count is stored just when it differs from the whole areas. With 3
        // announced and 2 complete, the model holds 2 areas and area_count 3.
        if (mapping.whole_areas != mapping.area_count) {
            device.area_count = mapping.area_count;
            if (warnings != nullptr) {
                warnings->push_back("mapping: " + std::to_string(mapping.area_count) +
                                    " areas announced, " + std::to_string(mapping.whole_areas) +
                                    " complete; the driver reads the rest as far as it goes");
            }
        }
    }
    // whole_end counts from the start of the mapping, so mapping_at is added to get a position in
    // the blob.
    const auto end =
        static_cast<size_t>(read.layout.mapping_at) + static_cast<size_t>(mapping.whole_end);
    device.trailer.assign(blob.begin() + static_cast<long>(end), blob.end());
}

void AnnotateChannels(DeviceModel& device, std::vector<std::string>* warnings) {
    // Notes run parallel to the channels: notes[i] belongs to channels[i], so both lists must have
    // the same length.
    device.notes.assign(device.channels.size(), ChannelNotes{});
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        device.notes[i].value_type = DefaultValueType(channel.data_type);
        if (channel.area < 0 || static_cast<size_t>(channel.area) >= device.areas.size()) {
            // The flag lets the channel pass when its JSON is read again: ReadArea refuses an area
            // number outside the map unless the channel is marked unchecked.
            device.notes[i].unchecked = true;
            if (warnings != nullptr) {
                warnings->push_back(
                    "channels[" + std::to_string(i) + "].area: " + std::to_string(channel.area) +
                    " is not an area (the map has " + std::to_string(device.areas.size()) +
                    "); the driver never collects or writes it");
            }
        }
    }
}

} // namespace

bool DecodeBlob(const Bytes& blob, DeviceModel& device, std::string& error,
                std::vector<std::string>* warnings) {
    const DriverReading read = ReadAsDriver(blob);
    if (!read.refusal.empty()) {
        error = read.refusal + " (the driver rejects the blob with 3004)";
        return false;
    }
    // The caller's model is reset after the refusal test, so a refused blob leaves it as it was.
    device = DeviceModel{};
    const OrvaDrivers::BlobLayout& at = read.layout;
    device.version = at.version;
    TakeProperty(blob, read, device);
    device.gap = at.gap_word;
    device.channel_header = at.channel_header;
    if (at.channel_header) {
        device.channel_word = at.channel_word;
        device.channels = read.channels;
        // A count that disagrees with the channels read is kept as written. A blob announcing -1
        // channels gives an empty list and channel_count -1.
        if (at.channel_count < 0 || static_cast<size_t>(at.channel_count) != read.channels.size()) {
            device.channel_count = at.channel_count;
        }
    }
    TakeMapping(blob, read, device, warnings);
    // This must follow TakeMapping, because each channel's area number is checked against the
    // areas stored there.
    AnnotateChannels(device, warnings);
    return true;
}

} // namespace fieldlink_tools
