#include "tools/serve/live_state.h"

#include <utility>

namespace fieldlink_serve {

LiveState::LiveState(Json catalog, Json plan)
    : catalog_(std::move(catalog)), plan_(std::move(plan)), live_(Json::array()),
      stats_(Json::object()) {}

void LiveState::Publish(const Json& live, const Json& stats, const Json& frames) {
    // written outside the lock: the clients wait only for the swap
    std::string event = "data: " +
                        Json{{"cycle", stats.value("cycle", 0)},
                             {"stats", stats},
                             {"live", live},
                             {"frames", frames}}
                            .dump() +
                        "\n\n";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_ = live;
        stats_ = stats;
        event_ = std::move(event);
        ++cycle_;
    }
    changed_.notify_all();
}

void LiveState::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

Json LiveState::Channels() const {
    Json channels = catalog_;
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < channels.size() && i < live_.size(); ++i) {
        channels[i].update(live_[i]);
    }
    return channels;
}

Json LiveState::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

int64_t LiveState::cycle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cycle_;
}

bool LiveState::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

bool LiveState::WaitForCycle(int64_t& seen, std::chrono::milliseconds timeout,
                             std::string& event) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || cycle_ > seen; });
    if (closed_ || cycle_ <= seen) {
        return false;
    }
    seen = cycle_;
    event = event_;
    return true;
}

} // namespace fieldlink_serve
