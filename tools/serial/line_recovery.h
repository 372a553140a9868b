#pragma once

// What the host does when its serial line fails: say so once, stop polling,
// and open the line again by the same path, waiting 0.5 s before the first
// try and twice as long before each further one, up to 5 s. The driver's
// part stays what it is: its calls answer 1006 while the line is down. A
// device node that reappears (an adapter plugged in again) is tried at once.
//
//   fieldlink_tools::LineRecovery recovery(line.serial);
//   for (;;) {
//       if (!recovery.down()) poll a cycle;
//       const std::string news = recovery.Check(Clock::now(), a call failed);
//       if (!news.empty()) report it;      // "line lost: hang-up", "line back after 2.5 s"
//       wait recovery.Wait(interval, now) ms;
//   }

#include <chrono>
#include <string>

#include "tools/serial/serial_line.h"

namespace fieldlink_tools {

class LineRecovery {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kFirstWaitSeconds = 0.5;
    static constexpr double kLongestWaitSeconds = 5.0;
    // While calls succeed, the device node is looked at once in this long.
    static constexpr double kNodeLookSeconds = 0.25;

    explicit LineRecovery(SerialLine& line) : line_(line) {}

    // The line has failed and is not back yet.
    bool down() const { return line_.lost(); }
    // Looks at the line: "line lost: REASON" when it has just failed, "line
    // back after T s" when a try brought it back, "" otherwise. Whether the
    // device node still names the line is asked after a failed call, and
    // otherwise once per kNodeLookSeconds: a line that answers is there, and
    // a poll loop need not stat it every cycle. `calls_failed`: whether a
    // call failed since the last Check.
    std::string Check(Clock::time_point now, bool calls_failed = true);
    // Milliseconds to wait before the next cycle: the interval, or while the
    // line is down the time until the next try, whichever is longer.
    int WaitMs(int interval_ms, Clock::time_point now) const;
    // The device node was missing at the last try and is there now: worth a
    // try at once rather than at the end of the back-off.
    bool NodeBack() const;
    // How often the line was lost.
    long losses() const { return losses_; }

private:
    SerialLine& line_;
    bool reported_ = false;
    Clock::time_point lost_at_{};
    Clock::time_point next_try_{};
    Clock::time_point next_node_look_{};
    double wait_seconds_ = kFirstWaitSeconds;
    bool node_missing_ = false;
    long losses_ = 0;
};

} // namespace fieldlink_tools
