#include "tools/serve/write_queue.h"

namespace fieldlink_serve {

WriteQueue::Submitted WriteQueue::Submit(int channel, const fieldlink_tools::ChannelValue& value,
                                         std::chrono::milliseconds wait, WriteOutcome& outcome) {
    auto pending = std::make_shared<Pending>();
    pending->channel = channel;
    pending->value = value;
    std::future<WriteOutcome> answer = pending->answer.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return Submitted::kClosed;
        }
        if (pending_.size() >= capacity_) {
            return Submitted::kFull;
        }
        pending_.push_back(std::move(pending)); // the queue alone owns the promise
    }
    arrived_.notify_all();
    if (answer.wait_for(wait) != std::future_status::ready) {
        return Submitted::kTimedOut;
    }
    try {
        outcome = answer.get();
    } catch (const std::future_error&) {
        return Submitted::kClosed; // dropped unanswered at shutdown
    }
    return Submitted::kAnswered;
}

void WriteQueue::Drain(const std::function<int(int, const fieldlink_tools::ChannelValue&)>& write) {
    for (;;) {
        std::shared_ptr<Pending> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) {
                return;
            }
            next = pending_.front();
            pending_.pop_front();
        }
        next->answer.set_value(WriteOutcome{write(next->channel, next->value)});
    }
}

void WriteQueue::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return closed_ || !pending_.empty(); });
}

void WriteQueue::Close() {
    std::deque<std::shared_ptr<Pending>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
    }
    arrived_.notify_all();
    // destroying the promises unanswered wakes their waiters with broken_promise
}

} // namespace fieldlink_serve
