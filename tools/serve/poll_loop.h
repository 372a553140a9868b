#pragma once

// The polling thread of `fieldlink serve`: the only thread that calls the
// driver. It polls cycle after cycle as `fieldlink run` does (one collection
// call per planned block), runs the writes the HTTP threads queue, keeps each
// channel's freshness and last result, and publishes every cycle.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tools/channel_freshness.h"
#include "tools/collection_plan.h"
#include "tools/host_session.h"
#include "tools/serial/line_monitor.h"
#include "tools/serial/line_recovery.h"
#include "tools/serve/frame_log.h"
#include "tools/serve/live_state.h"
#include "tools/serve/write_queue.h"

namespace fieldlink_serve {

struct PollParts {
    fieldlink_tools::HostSession& session;
    fieldlink_tools::LineMonitor& monitor;
    const fieldlink_tools::CollectionPlan& plan;
    FrameLog& frames;
    LiveState& state;
    WriteQueue& writes;
    // The line under the monitor, opened again when it is lost; null for none.
    fieldlink_tools::SerialLine* line = nullptr;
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
    void WatchLine();
    void RunWrites();
    // Marks the channels of the block whose request was sent last.
    void Failed(int rc);
    void Publish(double cycle_ms);

    PollParts parts_;
    const int interval_ms_;
    const double expected_ms_; // how old a value may be and still be fresh
    fieldlink_tools::ChannelFreshness freshness_;
    std::unique_ptr<fieldlink_tools::LineRecovery> recovery_;
    bool line_down_ = false;
    std::vector<int> last_rc_;   // per channel: the last call meant to read it
    std::map<int, long> failed_; // result code -> calls, since the start
    std::map<int, long> failed_cycle_;
    std::vector<LiveChannel> channels_; // as the last cycle left them
    std::vector<int> changed_;          // by this cycle
    std::vector<char> read_;            // by this cycle
    LiveStats stats_;
    long requests_ = 0; // sent up to the last publication
    int64_t published_frame_ = 0;
    fieldlink_tools::ChannelFreshness::Clock::time_point last_publish_;
};

} // namespace fieldlink_serve
