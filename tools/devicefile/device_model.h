#pragma once

// One device as the tools know it: every byte of its configuration blob, plus
// what only the tools use (channel names, value types, the serial link).
// Device files (JSON) and blobs both convert to and from this model.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/datatype.h"
#include "plugin/blob_reader.h"
#include "records/channel.h"
#include "testbed/blob_writer.h"
#include "tools/serial/link_settings.h"

namespace fieldlink_tools {

using Bytes = testbed::Bytes;

using OrvaDrivers::kBlobVersion;

// What the blob does not carry about a channel.
struct ChannelNotes {
    std::string name;
    DATATYPE value_type = DT_INT; // how the tools' database keeps the value
    bool unchecked = false;       // written as given, not checked against the map
};

struct DeviceModel {
    // header and property record
    uint32_t version = kBlobVersion;
    // Record length in the header: 14 + property.extra, or less for a record
    // cut short (its missing fields read as 0).
    uint32_t property_length = static_cast<uint32_t>(testbed::kBlobPropertySize);
    testbed::BlobProperty property;
    uint32_t gap = 0;

    // channel section; without a header when too few bytes follow the gap
    bool channel_header = true;
    uint32_t channel_word = 0;
    std::optional<int32_t> channel_count; // written instead of channels.size()
    std::vector<OrvaDrivers::Channel> channels;
    std::vector<ChannelNotes> notes; // one per channel

    // register map; without its two header words when fewer than 8 bytes are left
    bool mapping_header = true;
    uint32_t mapping_word = 0;
    std::optional<uint32_t> area_count; // written instead of areas.size()
    std::vector<testbed::BlobArea> areas;
    Bytes trailer; // after the last complete area

    // tools only
    std::optional<LinkSettings> link;
    std::string comment;
};

// The blob, byte for byte.
Bytes WriteDeviceBlob(const DeviceModel& device);

// Index of the channel named so, or of the number the text spells; -1.
int FindChannel(const DeviceModel& device, const std::string& name_or_index);

} // namespace fieldlink_tools
