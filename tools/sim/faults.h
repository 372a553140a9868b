#pragma once

// Faults the station simulator can inject, for tests and for trying a device
// against a misbehaving station. Counting starts at the first request after
// the faults were set: "every 3" hits requests 3, 6, 9, ...

#include <string>
#include <vector>

#include "tools/sim/random_faults.h"

namespace fieldlink_sim {

// Answer this exception code to requests that touch an address range.
struct ExceptionRule {
    int code = 2;
    int first = 0;
    int last = 65535;
    int function = 0; // 0: any function code
};

struct Faults {
    int drop_every = 0;       // no reply at all
    int delay_ms = 0;         // every reply waits this long
    int byte_gap_ms = 0;      // the bytes of every reply go out this far apart
    int corrupt_every = 0;    // last CRC byte flipped
    int foreign_every = 0;    // the reply names another station
    int foreign_station = -1; // that station; -1: ours + 1
    int noise_every = 0;      // a burst of random bytes instead of the reply
    int noise_bytes = 3;
    // silent for silent_for_ms from silent_from_ms after the faults were
    // set, then back (a station that goes away and returns)
    int silent_from_ms = -1;
    int silent_for_ms = 0;
    std::vector<ExceptionRule> exceptions;
    RandomFaults random; // on top of the above

    bool Any() const {
        return drop_every > 0 || delay_ms > 0 || byte_gap_ms > 0 || corrupt_every > 0 ||
               foreign_every > 0 || noise_every > 0 || !exceptions.empty() || random.rate > 0.0 ||
               silent_from_ms >= 0;
    }
};

// "CODE@FIRST-LAST" or "CODE@FIRST-LAST:FUNCTION" or "CODE@ADDRESS".
bool ParseExceptionRule(const std::string& text, ExceptionRule& rule, std::string& error);

// One station's own faults on a shared line, on top of faults: a comma list
// of "silent", "delay=MS", "byte-gap=MS", "drop-every=N", "corrupt-every=N",
// "fault-rate=SHARE" and "silent-from=MS" with "silent-for=MS" (e.g.
// "delay=30,drop-every=4"). False with the reason.
bool ApplyStationFault(const std::string& text, Faults& faults, std::string& error);
// "6:silent" -> station 6 and "silent".
bool SplitStationFault(const std::string& text, int& station, std::string& faults,
                       std::string& error);

} // namespace fieldlink_sim
