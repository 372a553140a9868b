#pragma once

// What the page shows, handed from the polling thread to the HTTP threads.
// The polling thread publishes once per cycle: every channel's live fields
// and the line statistics, as plain records (the API's JSON is made when it
// is asked for), and, only while a page listens, the cycle's event text,
// written once for all clients. HTTP threads read under the lock; the pump
// that feeds the event streams waits for the next cycle on a condition
// variable.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/serve/live_event.h"

namespace fieldlink_serve {

// Rung by every publication of any device's state, so that one thread can
// wait for the next cycle of several.
class PublishBell {
public:
    void Ring();
    // Waits until it rang after `seen` (or the time is up); true when it did.
    bool Wait(uint64_t& seen, std::chrono::milliseconds timeout) const;
    uint64_t rung() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable rang_;
    uint64_t rung_ = 0;
};

// Which device a state is of: its name (the one the API's addresses take),
// its file and its station.
struct DeviceLabel {
    std::string name;
    std::string file;
    int station = 0;
};

class LiveState {
public:
    using Event = std::shared_ptr<const std::string>;

    // catalog: the channels' fixed fields; plan: the planned blocks.
    LiveState(Json catalog, Json plan, DeviceLabel label = {});
    // Rung after every publication while a page listens, and at Close; set
    // before the first.
    void set_bell(PublishBell* bell) { bell_ = bell; }

    // Polling thread: the cycle's channels, of which those listed in
    // `changed` hold a new value; the statistics; and the cycle's event
    // (empty when no page listens).
    void Publish(const std::vector<LiveChannel>& channels, const std::vector<int>& changed,
                 const LiveStats& stats, std::string event);
    // The same from documents: `live` one {"value", "state", "age_ms", "rc"}
    // per channel, `stats` as Stats() gives them; the event is always written.
    void Publish(const Json& live, const Json& stats, const Json& frames);
    // Wakes every waiting client for good.
    void Close();

    // Pages listening to the event stream: while there are none, the polling
    // thread writes no event.
    void set_listeners(size_t count) { listeners_ = count; }
    bool listening() const { return listeners_ > 0; }

    // Catalog and live fields, channel by channel, with the ages as of now: a
    // value published fresh turns stale once its age reaches the stats'
    // "expected_ms" (its last good read, plus a cycle, plus a time-out).
    Json Channels() const;
    // With "since_cycle_ms": how long ago the last cycle ended, and
    // "channels": how many are fresh, stale, failed and never read, as now.
    Json Stats() const;
    // The device in a few fields: name, file, station, state, line, channels
    // (as in Stats), requests, failed, cycle, cycle_ms.
    Json Summary() const;
    const DeviceLabel& label() const { return label_; }
    const Json& plan() const { return plan_; }
    const Json& catalog() const { return catalog_; }
    int64_t cycle() const;

    // An event with every channel, as of the last cycle: what a page that
    // comes in, or one that missed a cycle's changes, starts from.
    std::string FullEvent() const;
    // Waits until a cycle after `seen` is published (or the state is closed,
    // or the time is up); true with the events of the cycles since, in
    // order, or one full event when some of them were never written.
    bool WaitForEvents(int64_t& seen, std::chrono::milliseconds timeout,
                       std::vector<Event>& events) const;
    // The same, as one text: the events one after the other.
    bool WaitForCycle(int64_t& seen, std::chrono::milliseconds timeout, std::string& event) const;
    bool closed() const;

private:
    static constexpr size_t kEventsKept = 32;
    std::string FullEventLocked() const;
    // The channel's live fields aged by `since_ms` since the publication.
    LiveChannel AgedLocked(size_t channel, double since_ms) const;
    Json CountsLocked() const;

    const Json catalog_;
    const Json plan_;
    const DeviceLabel label_;
    PublishBell* bell_ = nullptr;
    std::atomic<size_t> listeners_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<LiveChannel> channels_;
    LiveStats stats_;
    std::deque<std::pair<int64_t, Event>> events_; // the last cycles' events, oldest first
    std::chrono::steady_clock::time_point published_at_ = std::chrono::steady_clock::now();
    int64_t cycle_ = 0;
    bool closed_ = false;
};

} // namespace fieldlink_serve
