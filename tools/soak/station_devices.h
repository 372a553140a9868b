#pragma once

// The devices of a soak with several stations on one line: the soak device
// once per station, at addresses 1..K, in byte orders and text encodings that
// differ from station to station, so that every order and both encodings
// are polled and a value of one station cannot pass for another's.

#include <vector>

#include "tools/devicefile/device_model.h"

namespace fieldlink_soak {

std::vector<fieldlink_tools::DeviceModel> StationDevices(const fieldlink_tools::DeviceModel& base,
                                                         int stations);

} // namespace fieldlink_soak
