#include <string>

#include "tools/devicefile/blob_reading.h"
#include "tools/devicefile/device_file.h"
#include "tools/devicefile/type_names.h"

namespace fieldlink_tools {

namespace {

void ReadProperty(const Bytes& blob, uint32_t length, DeviceModel& device) {
    unsigned char record[testbed::kBlobPropertySize] = {};
    for (size_t i = 0; i < length && i < testbed::kBlobPropertySize; ++i) {
        record[i] = blob[kBlobHeaderSize + i];
    }
    testbed::BlobProperty& p = device.property;
    p.station = record[0];
    p.unused = record[1];
    p.timeout = static_cast<uint16_t>(record[2] | record[3] << 8);
    p.word_format = record[4];
    p.dword_format = record[5];
    p.float_format = record[6];
    p.string_order = record[7];
    p.string_encoding = record[8];
    p.crc_order = record[9];
    p.merge_mode = record[10];
    p.coil_multi_write = record[11];
    p.register_multi_write = record[12];
    p.reply_delay = record[13];
    p.extra.clear();
    if (length > testbed::kBlobPropertySize) {
        const auto first =
            blob.begin() + static_cast<long>(kBlobHeaderSize + testbed::kBlobPropertySize);
        p.extra.assign(first, first + static_cast<long>(length - testbed::kBlobPropertySize));
    }
    device.property_length = length;
}

OrvaDrivers::Channel ReadChannel(BlobCursor& cursor) {
    OrvaDrivers::Channel c{};
    cursor.I32(c.index);
    cursor.I32(c.area);
    cursor.I32(c.address);
    cursor.I32(c.physical_address);
    cursor.I32(c.data_type);
    cursor.I32(c.string_length);
    cursor.I32(c.span);
    cursor.I32(c.access);
    cursor.I32(c.referenced);
    return c;
}

// One whole area record, or false (and nothing moves) when any part is missing.
bool ReadWholeArea(BlobCursor& cursor, testbed::BlobArea& area) {
    const size_t start = cursor.position();
    uint32_t range_count = 0;
    bool ok = cursor.Text(area.first_text) && cursor.Text(area.name) &&
              cursor.Text(area.third_text) && cursor.Text(area.fourth_text) &&
              cursor.U32(range_count) && range_count * kRangeBytes <= cursor.Remaining();
    for (uint32_t i = 0; ok && i < range_count; ++i) {
        OrvaDrivers::virtual_address range{};
        ok = cursor.U32(range.virtual_start) && cursor.U32(range.virtual_end) &&
             cursor.U32(range.physical_start) && cursor.U32(range.physical_end);
        area.ranges.push_back(range);
    }
    uint32_t rule_count = 0;
    ok = ok && cursor.U32(rule_count) && rule_count * kRuleBytes <= cursor.Remaining();
    for (uint32_t i = 0; ok && i < rule_count; ++i) {
        OrvaDrivers::datatype_conf rule{};
        ok = cursor.U32(rule.first_address) && cursor.U32(rule.last_address) &&
             cursor.Double(rule.ratio) && cursor.I32(rule.offset) && cursor.U32(rule.round_mode) &&
             cursor.U32(rule.area_kind) && cursor.U32(rule.reserved);
        area.rules.push_back(rule);
    }
    ok = ok && cursor.U32(area.read_code) && cursor.U32(area.write_code) &&
         cursor.U32(area.max_block) && cursor.U32(area.address_step);
    if (!ok) {
        cursor.Seek(start);
    }
    return ok;
}

void ReadMapping(const Bytes& blob, BlobCursor& cursor, DeviceModel& device,
                 std::vector<std::string>* warnings) {
    if (cursor.Remaining() < kMappingHeaderSize) {
        device.mapping_header = false;
    } else {
        uint32_t area_count = 0;
        cursor.U32(device.mapping_word);
        cursor.U32(area_count);
        for (uint32_t i = 0; i < area_count; ++i) {
            testbed::BlobArea area;
            if (!ReadWholeArea(cursor, area)) {
                break;
            }
            device.areas.push_back(std::move(area));
        }
        if (device.areas.size() != area_count) {
            device.area_count = area_count;
            if (warnings != nullptr && device.areas.size() < area_count) {
                warnings->push_back("mapping: " + std::to_string(area_count) +
                                    " areas announced, " + std::to_string(device.areas.size()) +
                                    " complete; the driver reads the rest as far as it goes");
            }
        }
    }
    device.trailer.assign(blob.begin() + static_cast<long>(cursor.position()), blob.end());
}

void AnnotateChannels(DeviceModel& device, std::vector<std::string>* warnings) {
    device.notes.assign(device.channels.size(), ChannelNotes{});
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        device.notes[i].value_type = DefaultValueType(channel.data_type);
        if (channel.area < 0 || static_cast<size_t>(channel.area) >= device.areas.size()) {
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
    error = DriverRejection(blob);
    if (!error.empty()) {
        error += " (the driver rejects the blob with 3004)";
        return false;
    }
    device = DeviceModel{};
    BlobCursor cursor(blob, 0);
    uint32_t property_length = 0;
    cursor.U32(property_length);
    cursor.U32(device.version);
    ReadProperty(blob, property_length, device);
    cursor.Seek(kBlobHeaderSize + property_length);
    cursor.U32(device.gap);

    const int64_t remaining = static_cast<int64_t>(cursor.Remaining());
    device.channel_header = remaining > kChannelSectionThreshold;
    if (device.channel_header) {
        int32_t count = 0;
        cursor.U32(device.channel_word);
        cursor.I32(count);
        for (int32_t i = 0; i < count && cursor.Remaining() >= OrvaDrivers::kChannelRecordSize;
             ++i) {
            device.channels.push_back(ReadChannel(cursor));
        }
        if (count < 0 || static_cast<size_t>(count) != device.channels.size()) {
            device.channel_count = count;
        }
    }
    ReadMapping(blob, cursor, device, warnings);
    AnnotateChannels(device, warnings);
    return true;
}

} // namespace fieldlink_tools
