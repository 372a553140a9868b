/*
 * Supplies the real clock for the serial line: steady time, and waits made with ppoll on one
 * descriptor. Steady hands every caller the same object, built on first use.
 */
#include "tools/serial/line_clock.h"

#include <cerrno>
#include <poll.h>

namespace fieldlink_tools {

namespace {

class SteadyLineClock : public LineClock {
public:
    Clock::time_point Now() override { return Clock::now(); }

    int WaitFor(int fd, short events, double seconds) override {
        // ppoll refuses a negative time; zero makes it look once and return.
        if (seconds < 0) {
            seconds = 0;
        }
        struct pollfd entry {};
        entry.fd = fd;
        entry.events = events;
        struct timespec wait {};
        // Splits whole seconds from the rest: 1.25 s becomes 1 s and 250000000 ns.
        wait.tv_sec = static_cast<time_t>(seconds);
        wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
        for (;;) {
            const int rc = ppoll(&entry, 1, &wait, nullptr);
            if (rc < 0 && errno == EINTR) {
                continue;
            }
            if (rc < 0) {
                return errno != 0 ? -errno : -1;
            }
            if (rc == 0) {
                return 0;
            }
            // poll reports these two unasked. A hang-up alone still counts as ready.
            if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
                return -EIO;
            }
            return 1;
        }
    }
};

} // namespace

LineClock& LineClock::Steady() {
    static SteadyLineClock steady;
    return steady;
}

} // namespace fieldlink_tools
