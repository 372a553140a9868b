#pragma once

// What a station says about itself: function 17 (report server ID) and
// function 43/14 (read device identification), asked on the open line
// after a scan found the station. The driver has no use for either, so the
// tool frames them itself.
//
//   for (const auto& line : Identify(*open.monitor, 1, 500)) std::printf("  %s\n", line.c_str());
//   // "report server ID: 0A FF 46 4C (\"..FL\")"
//   // "device identification: not supported (exception 1)"

#include <string>
#include <vector>

#include "host/ICommunication.h"

namespace fieldlink_cli {

std::vector<std::string> Identify(ICommunication& line, int station, int timeout_ms);

} // namespace fieldlink_cli
