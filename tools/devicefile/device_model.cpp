#include <cstdlib>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

int FindChannel(const DeviceModel& device, const std::string& name_or_index) {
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
    if (*end != '\0' || index < 0 || static_cast<size_t>(index) >= device.channels.size()) {
        return -1;
    }
    return static_cast<int>(index);
}

} // namespace fieldlink_tools
