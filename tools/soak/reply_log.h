#pragma once

// The station's reply log as the soak's checker reads it: one entry per
// request the station framed, numbered as the station numbers them.

#include <map>
#include <string>
#include <vector>

#include "tools/sim/random_faults.h"
#include "tools/soak/frame_reading.h"

namespace fieldlink_soak {

using fieldlink_sim::FaultClass;

// One request as the station logged it.
struct Entry {
    bool known = false;
    bool ignored = false;
    bool paused = false;
    FaultClass fault = FaultClass::kNone;
    long generation = 0;
    Bytes request;
    Bytes reply;           // the sound reply, whatever went out
    bool answered = false; // anything went out
    double got_ms = 0.0;   // when the station read it
    double out_ms = 0.0;   // when its reply began to go out (0: not logged)
    double at_ms = 0.0;    // when it had gone out
    std::string line;
};

// The reply went out whole, with or without noise around it, in time or late
// (a late one may still be in time for a master that was slow to listen):
// the values of the reply to its own request may be stored.
bool MayStore(const Entry& e);
// Nothing went wrong with it: its values must be stored, if it came in time.
bool Sound(const Entry& e);

// Entry n is entries[n - 1]; drawn counts the faults by class. False with the
// reason when the log cannot be read.
bool ReadEntries(const std::string& path, std::vector<Entry>& entries,
                 std::map<FaultClass, long>& drawn, std::string& error);

} // namespace fieldlink_soak
