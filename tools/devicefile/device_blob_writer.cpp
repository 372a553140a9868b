/*
 * Lays a device model out as blob bytes and finds a channel in it by name or position. The
 * sections go out in the order in which DecodeBlob takes them apart: property record, gap word,
 * channels, mapping, trailer. A cleared header flag drops its whole section, including the list in
 * it.
 */
#include <cstdlib>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

Bytes WriteDeviceBlob(const DeviceModel& device) {
    Bytes record;
    testbed::AppendProperty(record, device.property);
    record.resize(device.property_length, 0);

    Bytes out;
    testbed::AppendU32(out, device.property_length);
    testbed::AppendU32(out, device.version);
    out.insert(out.end(), record.begin(), record.end());
    testbed::AppendU32(out, device.gap);
    if (device.channel_header) {
        testbed::AppendU32(out, device.channel_word);
        // A stored count goes out in place of the list's size, so a blob whose count disagreed
        // with its channels keeps that count.
        testbed::AppendI32(
            out, device.channel_count.value_or(static_cast<int32_t>(device.channels.size())));
        for (const auto& channel : device.channels) {
            testbed::AppendChannel(out, channel);
        }
    }
    if (device.mapping_header) {
        testbed::BlobMapping mapping;
        mapping.ignored_word = device.mapping_word;
        mapping.areas = device.areas;
        mapping.area_count = device.area_count;
        testbed::AppendMappingSection(out, mapping);
    }
    out.insert(out.end(), device.trailer.begin(), device.trailer.end());
    return out;
}

int FindChannel(const DeviceModel& device, const std::string& name_or_index) {
    for (size_t i = 0; i < device.notes.size(); ++i) {
        if (!device.notes[i].name.empty() && device.notes[i].name == name_or_index) {
            return static_cast<int>(i);
        }
    }
    // strtol reads an empty text as 0 and stops at its end, which would otherwise select channel
    // 0.
    if (name_or_index.empty()) {
        return -1;
    }
    char* end = nullptr;
    const long index = std::strtol(name_or_index.c_str(), &end, 10);
    // The whole text must be a number within the list: "3x" stops at the x and is refused, and so
    // is "3" when there are three channels.
    if (*end != '\0' || index < 0 || static_cast<size_t>(index) >= device.channels.size()) {
        return -1;
    }
    return static_cast<int>(index);
}

} // namespace fieldlink_tools
