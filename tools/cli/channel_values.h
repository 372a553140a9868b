#pragma once

// Channel values of the tools' database, as a table for people and as JSON.

#include <cstdio>
#include <string>

#include "testbed/memory_rtdb.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_cli {

// "-" when nothing was ever stored; texts end at their first zero byte.
std::string SlotText(const testbed::MemoryRtdb::Slot* slot);
// The value a slot holds, stored or not.
std::string ValueText(const testbed::MemoryRtdb::Slot& slot);
fieldlink_tools::Json SlotJson(const testbed::MemoryRtdb::Slot* slot);
std::string NumberText(double value);

void PrintChannelTable(const fieldlink_tools::DeviceModel& device,
                       const testbed::MemoryRtdb& database, std::FILE* out);
fieldlink_tools::Json ChannelValuesJson(const fieldlink_tools::DeviceModel& device,
                                        const testbed::MemoryRtdb& database);

// A label for a channel: its name, or "#3".
std::string ChannelLabel(const fieldlink_tools::DeviceModel& device, int channel);
// The area's name for a channel, or its number.
std::string AreaLabel(const fieldlink_tools::DeviceModel& device, int channel);

} // namespace fieldlink_cli
