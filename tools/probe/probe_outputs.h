#pragma once

// What a probe writes: a device file for `plan` and `run` (areas with the
// learnt max_block, write_code and time-out, a reply_delay that keeps the
// station's inter-frame gap, and a channel per answering register
// or bit, or per plausible float pair), and a station file for `sim` that
// answers as the device did (its values, holes, largest request, write
// functions, reply delay and rest after a reply).

#include "tools/devicefile/json_fields.h"
#include "tools/probe/probe_report.h"
#include "tools/serial/link_settings.h"

namespace fieldlink_probe {

// The device's reply_delay, in byte times of the link, that keeps a pause
// after every reply; at most 255.
constexpr int kMostReplyDelay = 255;
int ReplyDelayFor(double pause_ms, const fieldlink_tools::LinkSettings& link);

fieldlink_tools::Json DeviceFileJson(const ProbeReport& report,
                                     const fieldlink_tools::LinkSettings& link);
fieldlink_tools::Json StationFileJson(const ProbeReport& report,
                                      const fieldlink_tools::LinkSettings& link);

} // namespace fieldlink_probe
