#pragma once

// The polling thread of `fieldlink serve`: the only thread that calls the
// drivers. Every cycle it calls each device of the line in turn as `fieldlink
// run` does (one collection call per planned block; with several devices a
// silent one is set aside under the offline rule), runs the writes the HTTP
// threads queue for any of them, watches the line, and publishes each
// device's cycle.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tools/offline_rule.h"
#include "tools/serial/line_monitor.h"
#include "tools/serial/line_recovery.h"
#include "tools/serve/device_poll.h"
#include "tools/serve/frame_log.h"
#include "tools/serve/write_queue.h"

namespace fieldlink_serve {

struct PollParts {
    std::vector<PolledDevice> devices; // a write's device is its index here
    fieldlink_tools::LineMonitor& monitor;
    FrameLog& frames;
    WriteQueue& writes;
    // The line under the monitor, opened again when it is lost; null for none.
    fieldlink_tools::SerialLine* line = nullptr;
    // When a silent device is set aside; none: never.
    std::optional<fieldlink_tools::OfflineRule> offline;
    // The line's settings, as told when a device goes offline.
    std::string link_text;
    // After every cycle that called the drivers, with the calls that failed
    // (result code -> calls); null for none.
    std::function<void(const std::map<int, int>&)> after_cycle;
};

class PollLoop {
public:
    // A cycle starts every interval_ms, or as soon as the last one ends.
    PollLoop(PollParts parts, int interval_ms);

    // Polls until `stop` says so; checked between calls and while waiting.
    void Run(const std::function<bool()>& stop);

private:
    void Cycle(const std::function<bool()>& stop);
    // A cycle while the line is away: nothing read, every value stale.
    void DownCycle();
    void WatchLine(const std::map<int, int>& failed);
    void RunWrites();
    void Report(size_t device, DevicePoll::Change change) const;
    void Publish(bool line_away);

    PollParts parts_;
    const int interval_ms_;
    std::vector<std::unique_ptr<DevicePoll>> devices_;
    std::unique_ptr<fieldlink_tools::LineRecovery> recovery_;
    int64_t published_frame_ = 0;
};

} // namespace fieldlink_serve
