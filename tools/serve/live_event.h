#pragma once

// A polling cycle's live fields, and the text of the server-sent events that
// carry them to the page. An event is one JSON object, of one device:
//   {"device", "cycle", "stats", "live", "frames"}  every channel: "live" is
//                                                   an array, one entry each
//   {"device", "cycle", "stats", "live", "read", "read_age_ms", "frames"}
//                                                   the cycle's changes only:
//                                                   "live" maps a channel's
//                                                   number to its new entry;
//                                                   "read" lists [first, last]
//                                                   runs of channels read again
//                                                   unchanged, at most
//                                                   read_age_ms old
// A live entry is {"value", "state", "age_ms", "rc"}. "frames" are the line's
// since the last event of any device.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testbed/memory_rtdb.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_serve {

using fieldlink_tools::Json;

struct LiveChannel {
    testbed::MemoryRtdb::Slot value; // as last stored; stores 0: never
    const char* state = "never";     // fresh, stale, failed or never
    int rc = 0;                      // of the last call meant to read it
    int64_t age_ms = -1;             // since its last good read; -1: never read
};

struct LiveStats {
    int64_t cycle = 0;
    int64_t time_ms = 0; // wall clock, ms since 1970
    long requests = 0;
    double requests_per_second = 0.0;
    double cycle_ms = 0.0;
    int interval_ms = 0;
    double expected_ms = 0.0;
    bool line_down = false; // the serial line is away: nothing is read
    bool offline = false;   // set aside as silent, tried every retry_every cycles
    int retry_every = 0;
    std::map<int, long> failed; // result code -> calls, since the start
    std::map<int, long> failed_this_cycle;
};

// {"value", "state", "age_ms", "rc"} appended to `out`.
void AppendLiveEntry(std::string& out, const LiveChannel& channel);
void AppendStatsJson(std::string& out, const LiveStats& stats);
Json LiveEntryJson(const LiveChannel& channel);
Json StatsJson(const LiveStats& stats);

// "data: {...}\n\n" with every channel.
std::string FullEventText(const std::string& device, int64_t cycle, const LiveStats& stats,
                          const std::vector<LiveChannel>& channels);

// The changes of one cycle: the channels listed in `changed` whole, the
// runs of `read` (one flag per channel) among the others.
struct CycleChanges {
    const std::vector<int>& changed;
    const std::vector<char>& read;
    int64_t read_age_ms = 0;
    const Json& frames;
};
std::string ChangesEventText(const std::string& device, int64_t cycle, const LiveStats& stats,
                             const std::vector<LiveChannel>& channels, const CycleChanges& changes);

} // namespace fieldlink_serve
