#pragma once

// What the page shows, handed from the polling thread to the HTTP threads.
// The polling thread publishes once per cycle: the channels' live fields, the
// line statistics and the frames of the cycle, already written as the text of
// one server-sent event, so that each client only copies it. HTTP threads read
// under the lock and wait for the next cycle on a condition variable.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "tools/devicefile/device_file.h"

namespace fieldlink_serve {

using fieldlink_tools::Json;

class LiveState {
public:
    // catalog: the channels' fixed fields; plan: the planned blocks.
    LiveState(Json catalog, Json plan);

    // Polling thread: one cycle's live fields (one entry per channel), the
    // statistics and the cycle's frames.
    void Publish(const Json& live, const Json& stats, const Json& frames);
    // Wakes every waiting client for good.
    void Close();

    // Catalog and live fields, channel by channel, with the ages as of now: a
    // value published fresh turns stale once its age reaches the stats'
    // "expected_ms" (its last good read, plus a cycle, plus a time-out).
    Json Channels() const;
    // With "since_cycle_ms": how long ago the last cycle ended.
    Json Stats() const;
    const Json& plan() const { return plan_; }
    const Json& catalog() const { return catalog_; }
    int64_t cycle() const;

    // Waits until a cycle after `seen` is published (or the state is closed,
    // or the time is up); true with that cycle's event text.
    bool WaitForCycle(int64_t& seen, std::chrono::milliseconds timeout, std::string& event) const;
    bool closed() const;

private:
    const Json catalog_;
    const Json plan_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Json live_;
    Json stats_;
    std::string event_;
    std::chrono::steady_clock::time_point published_at_ = std::chrono::steady_clock::now();
    int64_t cycle_ = 0;
    bool closed_ = false;
};

} // namespace fieldlink_serve
