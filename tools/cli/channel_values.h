#pragma once

// Channel values of the tools' database, as a table for people and as JSON.

#include <cstdio>
#include <string>

#include "hostside/memory_rtdb.h"
#include "tools/device_file.h"

namespace fieldlink_cli {

// "-" when nothing was ever stored; texts end at their first zero byte.
std::string SlotText(const hostside::MemoryRtdb::Slot* slot);
// The value a slot holds, stored or not.
std::string ValueText(const hostside::MemoryRtdb::Slot& slot);
fieldlink_tools::Json SlotJson(const hostside::MemoryRtdb::Slot* slot);
std::string NumberText(double value);

void PrintChannelTable(const fieldlink_tools::DeviceModel& device,
                       const hostside::MemoryRtdb& database, std::FILE* out);
fieldlink_tools::Json ChannelValuesJson(const fieldlink_tools::DeviceModel& device,
                                        const hostside::MemoryRtdb& database);

// A label for a channel: its name, or "#3".
std::string ChannelLabel(const fieldlink_tools::DeviceModel& device, int channel);
// The area's name for a channel, or its number.
std::string AreaLabel(const fieldlink_tools::DeviceModel& device, int channel);

} // namespace fieldlink_cli
