/*
 * Copies the base device once per station at consecutive addresses, and from the second copy on
 * overwrites its format and order fields from a small table used in rotation.
 */
#include "tools/soak/station_devices.h"

namespace fieldlink_soak {

namespace {

struct Layout {
    uint8_t word_format;
    uint8_t dword_format;
    uint8_t float_format;
    uint8_t string_order;
    uint8_t string_encoding;
};

// The first station keeps the soak device's own; the others take turns.
constexpr Layout kLayouts[] = {
    {0, 0, 0, 1, 0}, // the defaults, GB18030 texts
    {0, 1, 2, 1, 0}, // 2143 and 3412, GB18030
    {1, 3, 1, 0, 1}, // 4321 and 2143, UTF-16 little-endian
};

} // namespace

// The index is the offset from the base address: base 1 with 3 stations gives 1, 2, 3, and the
// soak takes index 1 as its second station.
std::vector<fieldlink_tools::DeviceModel> StationDevices(const fieldlink_tools::DeviceModel& base,
                                                         int stations) {
    std::vector<fieldlink_tools::DeviceModel> devices;
    for (int k = 0; k < stations; ++k) {
        fieldlink_tools::DeviceModel device = base;
        device.property.station = static_cast<uint8_t>(base.property.station + k);
        // With three rows, k = 1, 2, 3 take rows 0, 1, 2, and k = 4 starts again at row 0.
        if (k > 0) {
            const Layout& layout =
                kLayouts[static_cast<size_t>(k - 1) % (sizeof kLayouts / sizeof kLayouts[0])];
            device.property.word_format = layout.word_format;
            device.property.dword_format = layout.dword_format;
            device.property.float_format = layout.float_format;
            device.property.string_order = layout.string_order;
            device.property.string_encoding = layout.string_encoding;
        }
        devices.push_back(device);
    }
    return devices;
}

} // namespace fieldlink_soak
