#pragma once

// The serial line's clock in a test's hands: it stands still until the line
// waits. A wait on a tty that is ready returns at once; a wait with nothing
// there moves the clock on by the whole wait, so a time-out costs no real
// time and the waits can be read back.
//
//   FakeLineClock clock;
//   line.SetClock(clock);

#include <chrono>
#include <vector>

#include "tools/serial/line_clock.h"

namespace fieldlink_e2e {

class FakeLineClock : public fieldlink_tools::LineClock {
public:
    Clock::time_point Now() override { return now_; }

    int WaitFor(int fd, short events, double seconds) override {
        waits.push_back(seconds);
        const int ready = LineClock::Steady().WaitFor(fd, events, 0.0);
        if (ready == 0 && seconds > 0) {
            now_ +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        }
        return ready;
    }

    double ElapsedMs() const {
        return std::chrono::duration<double, std::milli>(now_ - Clock::time_point{}).count();
    }

    std::vector<double> waits; // seconds each wait was given

private:
    Clock::time_point now_{};
};

} // namespace fieldlink_e2e
