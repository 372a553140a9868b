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

// The blob's parts, every one of them (a record cut short, sections left out,
// counts that differ from the lists), and what only the tools know.
struct DeviceModel : testbed::BlobDevice {
    std::vector<ChannelNotes> notes; // one per channel
    std::optional<LinkSettings> link;
    std::string comment;
};

// The blob, byte for byte.
inline Bytes WriteDeviceBlob(const DeviceModel& device) {
    return testbed::WriteBlob(device);
}

// Index of the channel named so, or of the number the text spells; -1.
int FindChannel(const DeviceModel& device, const std::string& name_or_index);

} // namespace fieldlink_tools
