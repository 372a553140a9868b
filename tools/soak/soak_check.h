#pragma once

// The soak's verdict: every value the database received held against the
// station's reply log. A stored value must be one its register held in a
// sound reply to a request of that very call; a good reply's values must all
// be stored; a write must land in the registers it names, and nothing else
// may be written.

#include <cstdio>
#include <string>

#include "tools/devicefile/device_model.h"
#include "tools/soak/driver_loop.h"

namespace fieldlink_soak {

struct SoakRun {
    std::string dir; // holds calls.jsonl and replies.jsonl
    double minutes = 0.0;
    double fault_rate = 0.0;
    unsigned long long seed = 0;
    int stations = 1; // the soak device once per station (StationDevices)
    LoopResult loop;
};

// The device is the soak device of the first station. Prints the summary table (and the first
// findings) to out; the exit status: 0, or 1 when a must-be-0 figure is not 0 or the logs cannot be
// read.
int CheckSoak(const fieldlink_tools::DeviceModel& device, const SoakRun& run, std::FILE* out);

} // namespace fieldlink_soak
