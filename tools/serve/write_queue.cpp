/*
 * Holds writes from many clients until one thread carries them out in order of arrival. Submit
 * puts a write in the queue, and it leaves through Drain, Cancel or Close, ending as done,
 * cancelled or dropped. One mutex guards the pending list, the known statuses and the per-client
 * counts, which must change together. It is released before the writer or the listener is called,
 * so a slow driver call does not hold up Submit, Cancel or Find.
 */
#include "tools/serve/write_queue.h"

#include <utility>
#include <vector>

namespace fieldlink_serve {

const char* StateName(WriteStatus::State state) {
    switch (state) {
    case WriteStatus::State::kQueued:
        return "queued";
    case WriteStatus::State::kSending:
        return "sending";
    case WriteStatus::State::kDone:
        return "done";
    case WriteStatus::State::kCancelled:
        return "cancelled";
    case WriteStatus::State::kDropped:
        return "dropped";
    }
    // Reached only by a value outside the enum; without a default case a compiler can warn when a
    // new state has no name above.
    return "";
}

WriteQueue::WriteQueue(size_t capacity, size_t per_client, size_t kept)
    : capacity_(capacity), per_client_(per_client), kept_(kept) {}

// Fills status only when it returns kQueued. With per_client 2, a client's third waiting write
// gets kClientFull even if the queue has room, so one client cannot take every place.
WriteQueue::Queued WriteQueue::Submit(const std::string& client, int channel,
                                      const fieldlink_tools::ChannelValue& value,
                                      WriteStatus& status, int device) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return Queued::kClosed;
        }
        const auto mine = queued_by_client_.find(client);
        if (mine != queued_by_client_.end() && mine->second >= per_client_) {
            return Queued::kClientFull;
        }
        if (pending_.size() >= capacity_) {
            return Queued::kFull;
        }
        ++queued_by_client_[client];
        // Numbered under the lock, so ids rise in queue order, and the status can be found before
        // the write can be drained.
        status = WriteStatus{next_id_++, device, channel, client, WriteStatus::State::kQueued, 0};
        known_[status.id] = status;
        pending_.push_back({status.id, value});
    }
    arrived_.notify_all();
    return Queued::kQueued;
}

// Call with the mutex held. The count covers waiting writes only; an entry is removed at zero, so
// the map does not grow with every client ever seen.
void WriteQueue::Dequeued(const std::string& client) {
    const auto found = queued_by_client_.find(client);
    if (found != queued_by_client_.end() && --found->second == 0) {
        queued_by_client_.erase(found);
    }
}

// Call with the mutex held. Only ended writes are forgotten, in the order they ended: with kept 2
// and writes 5, 6 and 7 ending in turn, 5 is erased and Find(5) returns false. Queued and sending
// writes are not in ended_, so they stay known.
void WriteQueue::Ended(const WriteStatus& status) {
    known_[status.id] = status;
    ended_.push_back(status.id);
    while (ended_.size() > kept_) {
        known_.erase(ended_.front());
        ended_.pop_front();
    }
}

void WriteQueue::Tell(const WriteStatus& status) const {
    if (listener_) {
        listener_(status);
    }
}

// On kTooLate status tells how the write stands; on kUnknown it is left untouched.
WriteQueue::Cancelled WriteQueue::Cancel(int64_t id, WriteStatus& status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = known_.find(id);
        if (found == known_.end()) {
            return Cancelled::kUnknown;
        }
        status = found->second;
        if (status.state != WriteStatus::State::kQueued) {
            return Cancelled::kTooLate;
        }
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->id == id) {
                pending_.erase(it);
                break;
            }
        }
        Dequeued(status.client);
        status.state = WriteStatus::State::kCancelled;
        Ended(status);
    }
    Tell(status);
    return Cancelled::kCancelled;
}

bool WriteQueue::Find(int64_t id, WriteStatus& status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = known_.find(id);
    if (found == known_.end()) {
        return false;
    }
    status = found->second;
    return true;
}

// Goes on until the queue is empty, so writes submitted during a call are also sent before it
// returns.
void WriteQueue::Drain(const Writer& write) {
    for (;;) {
        Pending next;
        WriteStatus status;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) {
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
            WriteStatus& known = known_[next.id];
            known.state = WriteStatus::State::kSending; // from now on it cannot be called back
            // The client's place is free as soon as sending starts, not when the write ends.
            Dequeued(known.client);
            // A copy, because the reference into known_ must not be used once the lock is
            // released.
            status = known;
        }
        status.rc = write(status, next.value);
        status.state = WriteStatus::State::kDone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Ended(status);
        }
        Tell(status);
    }
}

void WriteQueue::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so a write that arrived earlier is not missed;
    // closing ends the wait too.
    arrived_.wait_for(lock, timeout, [&] { return closed_ || !pending_.empty(); });
}

// A write already being sent is no longer pending, so it is not dropped and still ends as done in
// Drain. A second call finds nothing pending and tells no one twice.
void WriteQueue::Close() {
    std::vector<WriteStatus> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        for (const Pending& pending : pending_) {
            WriteStatus& status = known_[pending.id];
            status.state = WriteStatus::State::kDropped;
            // Copied before Ended, which may erase the entry when more writes are dropped than are
            // kept.
            dropped.push_back(status);
            Ended(status);
        }
        pending_.clear();
        queued_by_client_.clear();
    }
    arrived_.notify_all();
    for (const WriteStatus& status : dropped) {
        Tell(status);
    }
}

} // namespace fieldlink_serve
