#pragma once

// Channel writes handed from the HTTP threads to the polling thread, which
// alone calls the driver. A request thread waits for the driver's answer; the
// queue holds a bounded number of writes and refuses more.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tools/devicefile/value_range.h"

namespace fieldlink_serve {

struct WriteOutcome {
    int rc = 0;
};

class WriteQueue {
public:
    enum class Submitted { kAnswered, kFull, kClosed, kTimedOut };

    explicit WriteQueue(size_t capacity) : capacity_(capacity) {}

    // Request thread: queues the write and waits up to `wait` for its answer.
    Submitted Submit(int channel, const fieldlink_tools::ChannelValue& value,
                     std::chrono::milliseconds wait, WriteOutcome& outcome);

    // Polling thread: runs every queued write, oldest first.
    void Drain(const std::function<int(int, const fieldlink_tools::ChannelValue&)>& write);
    // Polling thread: waits up to `timeout` for a write to arrive or Close.
    void WaitFor(std::chrono::milliseconds timeout);
    // Refuses writes from now on; waiting ones are answered as closed.
    void Close();

private:
    struct Pending {
        int channel = 0;
        fieldlink_tools::ChannelValue value;
        std::promise<WriteOutcome> answer;
    };

    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Pending>> pending_;
    bool closed_ = false;
};

} // namespace fieldlink_serve
