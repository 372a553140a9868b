#pragma once

// What the frames on the line say about the adapter and the station, told
// once per command when calls fail:
//
//   the adapter echoes what is sent: add --echo
//   no echo within 1000 ms: this adapter does not echo what is sent: drop --echo
//   the echo differs from what was sent at byte 3 of 8: a collision ...
//   replies break off (1005) and their rest comes after a pause ...: raise --frame-gap ...

#include <map>
#include <string>
#include <vector>

#include "tools/cli/cli_common.h"

namespace fieldlink_cli {

class LineHints {
public:
    // The hints the frames since the monitor's counters were reset give, given
    // the calls that failed meanwhile (result code -> calls); each only once.
    std::vector<std::string> After(const OpenLine& line, const std::map<int, int>& errors);
    // After, printed to stderr.
    void Tell(const OpenLine& line, const std::map<int, int>& errors);

private:
    // Whether the rest of a reply that broke off at the end of the calls
    // comes after all, and after how long a pause; asked once.
    bool RestCame(const OpenLine& line, double& pause_ms);

    bool rest_asked_ = false;
    bool echo_told_ = false;
    bool echo_fault_told_ = false;
    bool frame_gap_told_ = false;
    long echo_faults_seen_ = 0;
    bool echo_came_ = false; // on any line of this command
};

} // namespace fieldlink_cli
