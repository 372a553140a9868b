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

// A channel is named by its name or by its index, never by a text that
// might be either: a write meant for one channel must not land on another.
//
// The channel with exactly this name; -1.
int FindChannelByName(const DeviceModel& device, const std::string& name);
// `index` when the device has that channel; -1.
int ChannelAtIndex(const DeviceModel& device, int64_t index);
// The command line's form: "#5" is index 5, any other text a name; a plain
// "5" (no sign, space or leading zero) is index 5 when no channel has that
// name. -1 when nothing matches.
int FindChannelReference(const DeviceModel& device, const std::string& text);
// A name such as "5", " 05", "-1" or "#3", which a reader would take for a
// channel number; device files refuse them.
bool LooksLikeChannelNumber(const std::string& name);

} // namespace fieldlink_tools
