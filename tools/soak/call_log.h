#pragma once

// The soak's record of every driver call, one JSON object a line, for the
// checker to hold against the station's reply log. Requests are numbered as
// the station numbers them: the call sent requests first+1 .. last.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace fieldlink_soak {

enum class CallKind { kCollect, kWrite, kScript };

struct CallRecord {
    long call = 0;
    int device = 0; // which device of the line (its station is the first's + device)
    CallKind kind = CallKind::kCollect;
    int rc = 0;
    bool line_lost = false; // made while the line was away
    long first = 0;
    long last = 0;
    double start_ms = 0.0; // when the call began (fieldlink_sim::MonotonicMs)
    // when each request had left the master, on the same clock
    std::vector<double> sent_ms;
    // every receive of the call: when it ended and the bytes it took (0 for
    // a silence, negative for a line error)
    std::vector<std::pair<double, int>> received;
    // collect: channels stored by this call and the values they hold after it
    std::vector<std::pair<int, double>> stored;
    std::vector<std::pair<int, std::string>> texts; // text channels likewise
    // write: the channel and the value written
    int channel = -1;
    double value = 0.0;
    // script: the command, the holding register it names and, for a write,
    // the value (in value); for a read, whether and what it stored
    std::string command;
    bool script_write = false;
    int address = 0;
    bool read_stored = false;
    double read_value = 0.0;
};

void WriteCall(std::FILE* out, const CallRecord& record);
// False with the reason when a line is not a call record.
bool ReadCall(const std::string& line, CallRecord& record, std::string& error);

} // namespace fieldlink_soak
