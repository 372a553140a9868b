#include "tools/serve/live_state.h"

#include <utility>

namespace fieldlink_serve {

namespace {

double SinceMs(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - then)
        .count();
}

// A live entry as of `since` ms after it was published.
void AgeEntry(Json& entry, double since, double expected_ms) {
    const auto age = entry.find("age_ms");
    if (age == entry.end() || !age->is_number()) {
        return;
    }
    const double now = age->get<double>() + since;
    *age = static_cast<int64_t>(now);
    if (expected_ms > 0.0 && now >= expected_ms && entry.value("state", "") == "fresh") {
        entry["state"] = "stale";
    }
}

} // namespace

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
        published_at_ = std::chrono::steady_clock::now();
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
    const double since = SinceMs(published_at_);
    const double expected = stats_.value("expected_ms", 0.0);
    for (size_t i = 0; i < channels.size() && i < live_.size(); ++i) {
        channels[i].update(live_[i]);
        AgeEntry(channels[i], since, expected);
    }
    return channels;
}

Json LiveState::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json stats = stats_;
    stats["since_cycle_ms"] = static_cast<int64_t>(SinceMs(published_at_));
    return stats;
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
