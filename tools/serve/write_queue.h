#pragma once

// Channel writes handed from the HTTP side to the polling thread, which alone
// calls the driver. Nobody waits for a write: it is queued with an id at
// once, its progress is looked up by that id, and its end is told to a
// listener. A queued write can be cancelled until the polling thread takes
// it; each client may have only so many queued.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tools/devicefile/value_range.h"

namespace fieldlink_serve {

struct WriteStatus {
    enum class State { kQueued, kSending, kDone, kCancelled, kDropped };
    int64_t id = 0;
    int device = 0; // of the line's devices, in their order
    int channel = -1;
    std::string client;
    State state = State::kQueued;
    int rc = 0; // when done
};

// "queued", "sending", "done", "cancelled", "dropped"
const char* StateName(WriteStatus::State state);

class WriteQueue {
public:
    enum class Queued { kQueued, kClientFull, kFull, kClosed };
    enum class Cancelled { kCancelled, kTooLate, kUnknown };
    using Listener = std::function<void(const WriteStatus&)>;

    // `capacity` queued writes in all, `per_client` of them from one client;
    // the last `kept` ended writes stay known by their id.
    WriteQueue(size_t capacity, size_t per_client, size_t kept = 1000);

    // Called on the thread that ends a write (the polling thread, a canceller
    // or the closer), outside the queue's lock.
    void set_listener(Listener listener) { listener_ = std::move(listener); }

    Queued Submit(const std::string& client, int channel,
                  const fieldlink_tools::ChannelValue& value, WriteStatus& status, int device = 0);
    Cancelled Cancel(int64_t id, WriteStatus& status);
    bool Find(int64_t id, WriteStatus& status) const;

    // Polling thread: runs every queued write, oldest first; `write` is
    // given its device and channel, and answers the driver's result.
    using Writer = std::function<int(const WriteStatus&, const fieldlink_tools::ChannelValue&)>;
    void Drain(const Writer& write);
    // Polling thread: waits up to `timeout` for a write to arrive or Close.
    void WaitFor(std::chrono::milliseconds timeout);
    // Refuses writes from now on; queued ones are dropped unsent.
    void Close();

private:
    struct Pending {
        int64_t id = 0;
        fieldlink_tools::ChannelValue value;
    };
    void Ended(const WriteStatus& status);    // under the lock
    void Dequeued(const std::string& client); // under the lock
    void Tell(const WriteStatus& status) const;

    const size_t capacity_;
    const size_t per_client_;
    const size_t kept_;
    Listener listener_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Pending> pending_;
    std::unordered_map<int64_t, WriteStatus> known_;
    std::unordered_map<std::string, size_t> queued_by_client_;
    std::deque<int64_t> ended_; // oldest first, to forget
    int64_t next_id_ = 1;
    bool closed_ = false;
};

} // namespace fieldlink_serve
