#pragma once

// What the serial line waits with: the steady clock and ppoll on the tty, or
// a test's clock that moves only when the line waits, so that a time-out
// costs the test no real time and its length can be read back.
//
//   line.SetClock(clock);   // the clock outlives the line's use of it

#include <chrono>

namespace fieldlink_tools {

class LineClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LineClock() = default;
    virtual Clock::time_point Now() = 0;
    // Waits up to `seconds` for fd to be ready for `events` (poll's): 1 ready,
    // 0 time-out, -errno on an error.
    virtual int WaitFor(int fd, short events, double seconds) = 0;

    // The steady clock and ppoll.
    static LineClock& Steady();
};

} // namespace fieldlink_tools
