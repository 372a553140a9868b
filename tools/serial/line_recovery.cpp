/*
 * Brings a failed serial line back from within the host's poll loop, with no thread or sleep of
 * its own. Each call of Check does one step: announce a loss, let the wait run, or try to reopen.
 * WaitMs tells the loop how long to pause before the next one.
 */
#include "tools/serial/line_recovery.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace fieldlink_tools {

namespace {

LineRecovery::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<LineRecovery::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

} // namespace

std::string LineRecovery::Check(Clock::time_point now, bool calls_failed) {
    if (!line_.lost() && (calls_failed || now >= next_node_look_)) {
        next_node_look_ = now + Seconds(kNodeLookSeconds);
        line_.CheckNode();
    }
    if (!line_.lost()) {
        return "";
    }
    if (!reported_) {
        reported_ = true;
        ++losses_;
        lost_at_ = now;
        wait_seconds_ = kFirstWaitSeconds;
        next_try_ = now + Seconds(wait_seconds_);
        return "line lost: " + line_.lost_reason();
    }
    if (now < next_try_ && !NodeBack()) {
        return "";
    }
    std::string error;
    node_missing_ = false;
    if (!line_.Reopen(error)) {
        struct stat node {};
        // Only a node absent at a failed try lets NodeBack cut the wait short; one that exists but
        // will not open keeps the back-off.
        node_missing_ = stat(line_.path().c_str(), &node) != 0;
        // The waits run 0.5, 1, 2, 4 and then 5 s, so tries fall at about 0.5, 1.5, 3.5, 7.5 and
        // 12.5 s after the loss.
        wait_seconds_ = std::min(wait_seconds_ * 2.0, kLongestWaitSeconds);
        next_try_ = now + Seconds(wait_seconds_);
        return "";
    }
    reported_ = false;
    char text[64];
    std::snprintf(text, sizeof text, "line back after %.1f s",
                  std::chrono::duration<double>(now - lost_at_).count());
    return text;
}

bool LineRecovery::NodeBack() const {
    struct stat node {};
    return line_.lost() && node_missing_ && stat(line_.path().c_str(), &node) == 0;
}

int LineRecovery::WaitMs(int interval_ms, Clock::time_point now) const {
    // Until Check has announced the loss, next_try_ is not set for it, so the plain interval
    // holds.
    if (!line_.lost() || !reported_) {
        return interval_ms;
    }
    // rounded up: a wait cut to 0 ms would spin through empty cycles until the try
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(next_try_ - now);
    const int wait = until.count() > 0 ? static_cast<int>(until.count()) : 0;
    return wait > interval_ms ? wait : interval_ms;
}

} // namespace fieldlink_tools
