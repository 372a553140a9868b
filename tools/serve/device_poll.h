#pragma once

// One device of the line as the polling thread of `fieldlink serve` drives
// it: its calls of a cycle, its writes, each channel's freshness and last
// result, its share of the line's requests, its standing under the offline
// rule, and the publication of all that to the device's live state.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/channel_freshness.h"
#include "tools/collection_plan.h"
#include "tools/host_session.h"
#include "tools/offline_rule.h"
#include "tools/serial/line_monitor.h"
#include "tools/serve/frame_log.h"
#include "tools/serve/live_state.h"

namespace fieldlink_serve {

struct PolledDevice {
    fieldlink_tools::HostSession& session;
    const fieldlink_tools::CollectionPlan& plan;
    LiveState& state;
    std::string log_name; // before its channels in the write log; empty: none
};

class DevicePoll {
public:
    // expected_ms: how old a value may be and still be fresh.
    DevicePoll(PolledDevice parts, fieldlink_tools::LineMonitor& monitor, int interval_ms,
               double expected_ms);

    // The cycle's calls, one per planned block, each after `between` (the
    // writes queued meanwhile). Under a rule an offline device sits the cycle
    // out or gets one call; the answer says whether it went offline or came
    // back. Stops early when `stop` says so.
    using Change = fieldlink_tools::OfflineState::Change;
    Change Cycle(const std::function<bool()>& stop, const std::function<void()>& between,
                 const FrameLog& frames, const fieldlink_tools::OfflineRule* rule);
    // A cycle while the line is away: nothing read.
    void DownCycle();
    int Write(int channel, const fieldlink_tools::ChannelValue& value);
    // The cycle's fields to the live state; `frames` are the line's since the
    // last publication, or null when no page listens.
    void Publish(bool line_away, const Json* frames);

    const std::map<int, long>& failed_this_cycle() const { return failed_cycle_; }
    bool offline() const { return standing_.offline; }
    LiveState& state() { return parts_.state; }
    const fieldlink_tools::HostSession& session() const { return parts_.session; }

private:
    // Marks the channels of the block whose request was sent last.
    void Failed(int rc, const FrameLog& frames);
    // The call, its requests counted as this device's.
    int Counted(const std::function<int()>& call);

    PolledDevice parts_;
    fieldlink_tools::LineMonitor& monitor_;
    const int interval_ms_;
    const double expected_ms_;
    fieldlink_tools::ChannelFreshness freshness_;
    fieldlink_tools::OfflineState standing_;
    int retry_every_ = 0;
    std::vector<int> last_rc_;   // per channel: the last call meant to read it
    std::map<int, long> failed_; // result code -> calls, since the start
    std::map<int, long> failed_cycle_;
    double cycle_ms_ = 0.0;
    std::vector<LiveChannel> channels_; // as the last cycle left them
    std::vector<int> changed_;          // by this cycle
    std::vector<char> read_;            // by this cycle
    LiveStats stats_;
    long requests_ = 0;           // this device's, since the start
    long published_requests_ = 0; // up to the last publication
    fieldlink_tools::ChannelFreshness::Clock::time_point last_publish_;
};

} // namespace fieldlink_serve
