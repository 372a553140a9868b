/*
 * Turns values from the tools' database into text or JSON, one slot at a time or for a whole
 * device. A slot's type tag decides which of its members is read, with text as the default. The
 * table and the JSON share one rule: a channel without a slot, or with one that was never stored
 * to, shows as a dash or as null, so that it can't be mistaken for a real zero or an empty text.
 * Channels, notes and database slots are matched by index alone, so their order must agree.
 */
#include "tools/cli/channel_values.h"

#include <cmath>

#include "tools/devicefile/type_names.h"

namespace fieldlink_cli {

namespace {

std::string CleanText(const std::string& text) {
    const size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

// Whole numbers below 1e15 print in full, the rest with seven significant digits: 42.0 gives "42",
// 21.456789 gives "21.45679" and 1e15 gives "1e+15". NaN and infinity fail the test and take the
// second format too.
std::string NumberText(double value) {
    char text[48];
    if (std::floor(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.7g", value);
    }
    return text;
}

std::string ValueText(const testbed::MemoryRtdb::Slot& slot) {
    switch (slot.type) {
    case DT_INT:
        return std::to_string(slot.integer);
    case DT_DOUBLE:
        return NumberText(slot.number);
    default:
        return "\"" + CleanText(slot.text) + "\"";
    }
}

std::string SlotText(const testbed::MemoryRtdb::Slot* slot) {
    if (slot == nullptr || slot->stores == 0) {
        return "-";
    }
    return ValueText(*slot);
}

fieldlink_tools::Json SlotJson(const testbed::MemoryRtdb::Slot* slot) {
    if (slot == nullptr || slot->stores == 0) {
        return nullptr;
    }
    switch (slot->type) {
    case DT_INT:
        return slot->integer;
    case DT_DOUBLE:
        return slot->number;
    default:
        return CleanText(slot->text);
    }
}

// The index is used unchecked, so it must be that of one of the device's channels.
std::string ChannelLabel(const fieldlink_tools::DeviceModel& device, int channel) {
    const auto& notes = device.notes[static_cast<size_t>(channel)];
    return notes.name.empty() ? "#" + std::to_string(channel) : notes.name;
}

std::string AreaLabel(const fieldlink_tools::DeviceModel& device, int channel) {
    const int area = device.channels[static_cast<size_t>(channel)].area;
    // An area index outside the list, or an area without a name, falls back to the bare number.
    if (area >= 0 && static_cast<size_t>(area) < device.areas.size() &&
        !device.areas[static_cast<size_t>(area)].name.empty()) {
        return device.areas[static_cast<size_t>(area)].name;
    }
    return std::to_string(area);
}

void PrintChannelTable(const fieldlink_tools::DeviceModel& device,
                       const testbed::MemoryRtdb& database, std::FILE* out) {
    std::fprintf(out, "  %3s  %-18s %-5s %7s  %-5s %s\n", "#", "name", "area", "address", "type",
                 "value");
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        std::string type = fieldlink_tools::TypeName(channel.data_type);
        if (type.empty()) {
            type = std::to_string(channel.data_type);
        }
        const int index = static_cast<int>(i);
        std::fprintf(out, "  %3zu  %-18s %-5s %7d  %-5s %s\n", i, device.notes[i].name.c_str(),
                     AreaLabel(device, index).c_str(), channel.address, type.c_str(),
                     SlotText(database.Channel(index)).c_str());
    }
}

fieldlink_tools::Json ChannelValuesJson(const fieldlink_tools::DeviceModel& device,
                                        const testbed::MemoryRtdb& database) {
    fieldlink_tools::Json values = fieldlink_tools::Json::array();
    for (size_t i = 0; i < device.channels.size(); ++i) {
        fieldlink_tools::Json entry;
        entry["channel"] = i;
        // An unnamed channel gets no "name" key at all; its index is what identifies the entry.
        if (!device.notes[i].name.empty()) {
            entry["name"] = device.notes[i].name;
        }
        entry["value"] = SlotJson(database.Channel(static_cast<int>(i)));
        values.push_back(entry);
    }
    return values;
}

} // namespace fieldlink_cli
