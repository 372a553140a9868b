#pragma once

// The driver side of the soak: the plug-in loaded as the host loads it,
// polling the station with collection calls, channel writes and script
// commands mixed in, every call written to the call log.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/devicefile/device_model.h"
#include "tools/soak/soak_line.h"

namespace fieldlink_soak {

// What the process holds, to show it does not grow.
struct ProcessFigures {
    long rss_kb = 0;
    long fds = 0;
};
ProcessFigures MeasureProcess();

struct LoopSettings {
    double seconds = 600.0;
    // The line is taken away about this often (0: never), each time for 0.5
    // to 2 s, drawn from the seed.
    double line_loss_every_s = 0.0;
    unsigned long long seed = 1;
};

struct LoopResult {
    long calls = 0;
    long line_losses = 0;
    ProcessFigures start; // once the run has settled
    ProcessFigures end;
};

// False with the reason when the driver could not be started.
// The line is open, the stations on its other end; one driver per device,
// called in turn.
bool RunDriverLoop(const std::vector<fieldlink_tools::DeviceModel>& devices,
                   const LoopSettings& settings, SoakLine& line, std::FILE* calls,
                   LoopResult& result, std::string& error);

} // namespace fieldlink_soak
