/*
 * Serializes a device model to its binary blob and looks channels up by name or index.
 * WriteDeviceBlob appends the sections in a fixed order, and the channel and mapping sections
 * appear only when their header flags are set.
 */
#include <cstdlib>

#include "tools/device_model.h"

namespace fieldlink_tools {

Bytes WriteDeviceBlob(const DeviceModel& device) {
    Bytes record;
    hostside::AppendProperty(record, device.property);
    // Pads with zeros or cuts, so that the record has exactly the length written in front of it.
    record.resize(device.property_length, 0);

    Bytes out;
    hostside::AppendU32(out, device.property_length);
    hostside::AppendU32(out, device.version);
    out.insert(out.end(), record.begin(), record.end());
    hostside::AppendU32(out, device.gap);
    if (device.channel_header) {
        hostside::AppendU32(out, device.channel_word);
        // An explicit channel_count is written as it stands, even if it differs from the number of
        // records that follow.
        hostside::AppendI32(
            out, device.channel_count.value_or(static_cast<int32_t>(device.channels.size())));
        for (const auto& channel : device.channels) {
            hostside::AppendChannel(out, channel);
        }
    }
    if (device.mapping_header) {
        hostside::BlobMapping mapping;
        mapping.ignored_word = device.mapping_word;
        mapping.areas = device.areas;
        mapping.area_count = device.area_count;
        hostside::AppendMappingSection(out, mapping);
    }
    out.insert(out.end(), device.trailer.begin(), device.trailer.end());
    return out;
}

int FindChannel(const DeviceModel& device, const std::string& name_or_index) {
    // Names are tried first, so a channel named "5" wins over index 5.
    for (size_t i = 0; i < device.notes.size(); ++i) {
        if (!device.notes[i].name.empty() && device.notes[i].name == name_or_index) {
            return static_cast<int>(i);
        }
    }
    if (name_or_index.empty()) {
        return -1;
    }
    char* end = nullptr;
    const long index = std::strtol(name_or_index.c_str(), &end, 10);
    // Trailing characters, as in "12a", rule out an index, as does a number beyond the last
    // channel.
    if (*end != '\0' || index < 0 || static_cast<size_t>(index) >= device.channels.size()) {
        return -1;
    }
    return static_cast<int>(index);
}

} // namespace fieldlink_tools
