#pragma once

// Doubts about a device the driver accepts but a station will not: a read
// code that is no Modbus read function, a request size of 0 or above what one
// request of the area's function may ask for.

#include <string>
#include <vector>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

// Most units one read request may ask for: 2000 coils or inputs (functions 1
// and 2), 125 registers (3 and 4); 0 for any other code.
int ReadLimit(uint32_t read_code);

// "areas[0].read_code: 7 is not a read function (...)", one per doubt.
std::vector<std::string> DeviceDoubts(const DeviceModel& device);

} // namespace fieldlink_tools
