/*
 * Keeps one device's last published cycle behind a mutex and hands it out as JSON or as event
 * text. A publication copies the cycle in, counts it in cycle_, queues its event text if there is
 * one, then wakes the waiters and, while pages listen, the bell. Readers age the stored fields at
 * the moment of the call, from published_at_, so nothing has to be rewritten between cycles. A
 * waiter passes in the last count it saw and gets either the events since then or one full event
 * that replaces them.
 */
#include "tools/serve/live_state.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace fieldlink_serve {

namespace {

// Taken from the steady clock, so a change of the wall clock can't make an age jump.
double SinceMs(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - then)
        .count();
}

// LiveChannel::state is a bare pointer, so the literal is returned and not the caller's string,
// which may be gone by the time the state is read.
const char* KnownState(const std::string& name) {
    for (const char* known : {"fresh", "stale", "failed"}) {
        if (name == known) {
            return known;
        }
    }
    return "never";
}

// The slot's type follows the kind of the JSON value: 3 gives DT_INT, 3.5 DT_DOUBLE and "on"
// DT_TEXT. The real store count isn't in the document, so stores is just 1 for a value and 0 for
// none.
LiveChannel ChannelFromJson(const Json& entry) {
    LiveChannel channel;
    const Json value = entry.value("value", Json());
    auto& slot = channel.value;
    slot.stores = value.is_null() ? 0 : 1;
    if (value.is_number_integer()) {
        slot.type = DT_INT;
        slot.integer = value.get<int>();
    } else if (value.is_number()) {
        slot.type = DT_DOUBLE;
        slot.number = value.get<double>();
    } else if (value.is_string()) {
        slot.type = DT_TEXT;
        slot.text = value.get<std::string>();
    }
    channel.state = KnownState(entry.value("state", ""));
    channel.rc = entry.value("rc", 0);
    // A null or missing age becomes -1, the mark of a channel never read, which AgedLocked leaves
    // as it is.
    const Json age = entry.value("age_ms", Json());
    channel.age_ms = age.is_number() ? age.get<int64_t>() : -1;
    return channel;
}

// JSON keys are text, so {"-3": 2} becomes counts[-3] = 2. Anything but an object, such as the
// null given for a missing field, yields an empty map.
std::map<int, long> CodesFromJson(const Json& codes) {
    std::map<int, long> counts;
    if (codes.is_object()) {
        for (const auto& [code, calls] : codes.items()) {
            counts[std::atoi(code.c_str())] = calls.get<long>();
        }
    }
    return counts;
}

} // namespace

// The count changes under the lock, so a thread between its test and its sleep in Wait can't miss
// the ring.
void PublishBell::Ring() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++rung_;
    }
    rang_.notify_all();
}

// Rings are merged: with seen 4 and rung_ at 7 it returns true at once, and seen becomes 7. The
// caller must therefore look at everything that may have changed, not at one publication per call.
bool PublishBell::Wait(uint64_t& seen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    rang_.wait_for(lock, timeout, [&] { return rung_ != seen; });
    const bool rang = rung_ != seen;
    seen = rung_;
    return rang;
}

uint64_t PublishBell::rung() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rung_;
}

LiveState::LiveState(Json catalog, Json plan, DeviceLabel label)
    : catalog_(std::move(catalog)), plan_(std::move(plan)), label_(std::move(label)) {}

void LiveState::Publish(const std::vector<LiveChannel>& channels, const std::vector<int>& changed,
                        const LiveStats& stats, std::string event) {
    // No text gives a null pointer and no entry in events_. WaitForEvents notices that gap by
    // counting.
    Event shared = event.empty() ? nullptr : std::make_shared<const std::string>(std::move(event));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first publication, or one with another number of channels, is copied whole. After
        // that a new value missing from `changed` would keep its old text on the API while its age
        // and state move on.
        if (channels_.size() != channels.size()) {
            channels_ = channels;
        } else {
            // only a changed value is copied; the small fields every cycle
            for (size_t i = 0; i < channels.size(); ++i) {
                channels_[i].state = channels[i].state;
                channels_[i].rc = channels[i].rc;
                channels_[i].age_ms = channels[i].age_ms;
            }
            for (const int channel : changed) {
                channels_[static_cast<size_t>(channel)].value =
                    channels[static_cast<size_t>(channel)].value;
            }
        }
        stats_ = stats;
        published_at_ = std::chrono::steady_clock::now();
        ++cycle_;
        if (shared) {
            // Numbered by cycle_, the count of publications here, and not by the cycle in the
            // stats, because waiters compare against cycle_.
            events_.emplace_back(cycle_, std::move(shared));
            if (events_.size() > kEventsKept) {
                events_.pop_front();
            }
        }
    }
    changed_.notify_all();
    // the pump has nothing to send while no page listens: it is not woken
    // on every cycle then (a page that comes in gets a full event first)
    if (bell_ != nullptr && listeners_ > 0) {
        bell_->Ring();
    }
}

// Every channel is listed as changed, since the documents don't say which ones are.
void LiveState::Publish(const Json& live, const Json& stats, const Json& frames) {
    std::vector<LiveChannel> channels;
    std::vector<int> changed;
    for (const auto& entry : live) {
        changed.push_back(static_cast<int>(channels.size()));
        channels.push_back(ChannelFromJson(entry));
    }
    LiveStats figures;
    figures.cycle = stats.value("cycle", int64_t{0});
    figures.time_ms = stats.value("time", int64_t{0});
    figures.requests = stats.value("requests", 0L);
    figures.requests_per_second = stats.value("requests_per_second", 0.0);
    figures.cycle_ms = stats.value("cycle_ms", 0.0);
    figures.interval_ms = stats.value("interval_ms", 0);
    figures.expected_ms = stats.value("expected_ms", 0.0);
    figures.line_down = stats.value("line", std::string("up")) == "down";
    figures.failed = CodesFromJson(stats.value("failed", Json()));
    figures.failed_this_cycle = CodesFromJson(stats.value("failed_this_cycle", Json()));
    std::string event = FullEventText(label_.name, figures.cycle, figures, channels);
    // the frames in place of the full event's empty list
    const std::string none = "\"frames\":[]}";
    // Relies on FullEventText ending its object with exactly this empty list; without a match
    // rfind gives npos and replace throws.
    event.replace(event.rfind(none), none.size(), "\"frames\":" + frames.dump() + "}");
    Publish(channels, changed, figures, std::move(event));
}

// The bell rings here even with no page listening, so that a thread waiting on it wakes and sees
// closed().
void LiveState::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    if (bell_ != nullptr) {
        bell_->Ring();
    }
}

// The caller holds mutex_. Published fresh at age 300 with expected_ms 500, a channel read 250 ms
// later has age 550 and turns stale. A failed state stays failed, and an expected_ms of 0 turns
// the ageing of states off.
LiveChannel LiveState::AgedLocked(size_t channel, double since_ms) const {
    LiveChannel aged = channels_[channel];
    if (aged.age_ms >= 0) {
        const double now = static_cast<double>(aged.age_ms) + since_ms;
        aged.age_ms = static_cast<int64_t>(now);
        if (stats_.expected_ms > 0.0 && now >= stats_.expected_ms &&
            std::string(aged.state) == "fresh") {
            aged.state = "stale";
        }
    }
    return aged;
}

// The catalog is copied before the lock is taken, as it is const. Live fields are laid over it by
// index, so both lists must have the same order; before the first cycle the catalog stands alone.
Json LiveState::Channels() const {
    Json channels = catalog_;
    std::lock_guard<std::mutex> lock(mutex_);
    const double since = SinceMs(published_at_);
    for (size_t i = 0; i < channels.size() && i < channels_.size(); ++i) {
        channels[i].update(LiveEntryJson(AgedLocked(i, since)));
    }
    return channels;
}

// The caller holds mutex_. It counts the aged states, so the figures agree with what Channels()
// shows. With 20 channels in the catalog and none published, 20 are added to "never"; the min
// keeps the unsigned subtraction from wrapping.
Json LiveState::CountsLocked() const {
    Json counts{{"fresh", 0}, {"stale", 0}, {"failed", 0}, {"never", 0}};
    const double since = SinceMs(published_at_);
    for (size_t i = 0; i < channels_.size(); ++i) {
        auto& count = counts[AgedLocked(i, since).state];
        count = count.get<int>() + 1;
    }
    // before the first cycle every channel is unread
    counts["never"] =
        counts["never"].get<int>() +
        static_cast<int>(catalog_.size() - std::min(catalog_.size(), channels_.size()));
    return counts;
}

// Before the first publication the cycle's figures are left out, and RenderPage takes the missing
// "cycle" as the sign to keep its placeholders.
Json LiveState::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json stats = cycle_ > 0 ? StatsJson(stats_) : Json::object();
    stats["since_cycle_ms"] = static_cast<int64_t>(SinceMs(published_at_));
    stats["channels"] = CountsLocked();
    return stats;
}

Json LiveState::Summary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json stats = StatsJson(stats_);
    return {{"name", label_.name},       {"file", label_.file},
            {"station", label_.station}, {"state", stats["state"]},
            {"line", stats["line"]},     {"channels", CountsLocked()},
            {"cycle", stats_.cycle},     {"requests", stats_.requests},
            {"failed", stats["failed"]}, {"cycle_ms", stats_.cycle_ms}};
}

int64_t LiveState::cycle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cycle_;
}

bool LiveState::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::string LiveState::FullEvent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FullEventLocked();
}

std::string LiveState::FullEventLocked() const {
    return FullEventText(label_.name, stats_.cycle, stats_, channels_);
}

// A timeout of 0 makes this a plain poll. Once closed it returns false, even with cycles not yet
// seen.
bool LiveState::WaitForEvents(int64_t& seen, std::chrono::milliseconds timeout,
                              std::vector<Event>& events) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || cycle_ > seen; });
    if (closed_ || cycle_ <= seen) {
        return false;
    }
    events.clear();
    // `seen` still moves on, so these cycles aren't looked for again once a page comes in.
    if (listeners_ == 0 && (events_.empty() || events_.back().first != cycle_)) {
        // nobody to send to: a stream that comes in starts from a full event
        seen = cycle_;
        return false;
    }
    // every cycle since `seen` must have its event, or the changes would not add up
    for (const auto& [cycle, event] : events_) {
        if (cycle > seen) {
            events.push_back(event);
        }
    }
    // With seen 5 and cycle_ 8 three events are needed. If only those of 7 and 8 are there,
    // because none was written for 6 or it fell off the queue, one full event takes their place.
    if (static_cast<int64_t>(events.size()) != cycle_ - seen) {
        events.assign(1, std::make_shared<const std::string>(FullEventLocked()));
    }
    seen = cycle_;
    return true;
}

} // namespace fieldlink_serve

namespace fieldlink_serve {

bool LiveState::WaitForCycle(int64_t& seen, std::chrono::milliseconds timeout,
                             std::string& event) const {
    std::vector<Event> events;
    if (!WaitForEvents(seen, timeout, events)) {
        return false;
    }
    event.clear();
    for (const auto& text : events) {
        event += *text;
    }
    return true;
}

} // namespace fieldlink_serve
