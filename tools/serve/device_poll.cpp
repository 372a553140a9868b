/*
 * Polls one device and turns the outcome into per-channel live state. Cycle makes the calls and
 * gathers failures, read marks and timing in members; DownCycle takes its place while the line is
 * away. Publish then compares the session's database with the entries of the last publication and
 * hands over what differs, so it belongs after one of the two. Nothing here locks, so calls on one
 * object must not overlap.
 */
#include "tools/serve/device_poll.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/channel_values.h"
#include "tools/devicefile/terminal_text.h"
#include "tools/result_descriptions.h"

namespace fieldlink_serve {

namespace {

using Clock = fieldlink_tools::ChannelFreshness::Clock;

// High byte first: 0x01, 0x2C gives 1 * 256 + 44 = 300. The caller makes sure both bytes exist.
int Word(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] << 8 | bytes[at + 1];
}

// Fresh only while the age is under the expected refresh: a value is not
// fresh merely because no read of it has failed yet.
const char* StateName(const fieldlink_tools::ChannelFreshness& freshness, int channel, int rc,
                      double age_ms, double expected_ms) {
    if (!freshness.EverRead(channel)) {
        return rc != 0 ? "failed" : "never";
    }
    if (rc != 0) {
        return "failed";
    }
    // The limit itself is stale: with 3000 ms expected, an age of 2999 is fresh and 3000 is not.
    return age_ms < expected_ms ? "fresh" : "stale";
}

// Every write and its result on the console, as it went out.
void LogWrite(const std::string& device_name, const fieldlink_tools::DeviceModel& device,
              int channel, const fieldlink_tools::ChannelValue& value, int rc) {
    const std::string text = value.type == DT_TEXT
                                 ? "\"" + fieldlink_tools::TerminalText(value.text) + "\""
                             : value.type == DT_DOUBLE ? fieldlink_tools::NumberText(value.number)
                                                       : std::to_string(value.integer);
    const std::string label = fieldlink_tools::ChannelLabel(device, channel);
    std::printf("%s write %s = %s: %s\n", fieldlink_tools::IsoTimeNow().c_str(),
                (device_name.empty() ? label : device_name + "." + label).c_str(), text.c_str(),
                fieldlink_tools::DescribeResult(rc).c_str());
    // Stdout into a pipe or file is fully buffered, so without the flush a write would show up
    // late.
    std::fflush(stdout);
}

// The same value in the slot, whatever the store count says.
bool SameValue(const testbed::MemoryRtdb::Slot& was, const testbed::MemoryRtdb::Slot& now) {
    // An empty slot differs from whatever arrives, so a first value of 0 counts as a change too.
    if (was.stores == 0 || was.type != now.type) {
        return false;
    }
    switch (now.type) {
    case DT_INT:
        return was.integer == now.integer;
    case DT_DOUBLE:
        // NaN again is no change; 0.0 and -0.0 are
        return std::memcmp(&was.number, &now.number, sizeof now.number) == 0;
    default:
        return was.text == now.text;
    }
}

} // namespace

// PolledDevice holds references, so session, plan and state must outlive this object. The
// per-channel vectors get their size here, and channel numbers index them directly.
DevicePoll::DevicePoll(PolledDevice parts, fieldlink_tools::LineMonitor& monitor, int interval_ms,
                       double expected_ms)
    : parts_(parts), monitor_(monitor), interval_ms_(interval_ms), expected_ms_(expected_ms),
      freshness_(parts.session.device().channels.size()),
      last_rc_(parts.session.device().channels.size(), 0),
      channels_(parts.session.device().channels.size()),
      read_(parts.session.device().channels.size(), 0), last_publish_(Clock::now()) {
    changed_.reserve(channels_.size());
}

// The monitor counts the whole line, so the difference is this device's only while no other
// device's call runs inside this one. From 120 to 123, requests_ grows by 3.
int DevicePoll::Counted(const std::function<int()>& call) {
    const long before = monitor_.requests();
    const int rc = call();
    requests_ += monitor_.requests() - before;
    return rc;
}

DevicePoll::Change DevicePoll::Cycle(const std::function<bool()>& stop,
                                     const std::function<void()>& between, const FrameLog& frames,
                                     const fieldlink_tools::OfflineRule* rule) {
    // Reset before the rule is asked, so a device that sits out publishes an empty cycle and not
    // the previous one's failures and duration.
    freshness_.StartCycle();
    failed_cycle_.clear();
    cycle_ms_ = 0.0;
    retry_every_ = rule != nullptr ? rule->retry_every : 0;
    if (rule != nullptr && !standing_.TakesTurn(*rule)) {
        return Change::kNone;
    }
    const size_t planned = parts_.plan.blocks.empty() ? 1 : parts_.plan.blocks.size();
    const size_t calls = standing_.CallsThisCycle(planned);
    Change change = Change::kNone;
    const auto start = Clock::now();
    for (size_t call = 0; call < calls && !stop(); ++call) {
        between();
        // Taken after `between`, whose writes may log frames too: only frames logged during this
        // Collect may move the sequence past it.
        const int64_t before = frames.last_sequence();
        const int rc = Counted([this] { return parts_.session.Collect(); });
        freshness_.Observe(parts_.session.database(), Clock::now());
        if (rc != 0) {
            ++failed_[rc];
            ++failed_cycle_[rc];
            // Without a new frame the last request belongs to an earlier call, and Failed would
            // mark the wrong block.
            if (frames.last_sequence() != before) {
                Failed(rc, frames);
            }
        }
        if (rule != nullptr) {
            const Change now = standing_.Called(rc, *rule);
            change = now != Change::kNone ? now : change;
            if (now == Change::kWentOffline) {
                break;
            }
        }
    }
    // Done after the calls, so a channel that both failed and was read in this cycle ends with 0.
    // One that was not read keeps its last result, even from an earlier cycle.
    for (size_t channel = 0; channel < last_rc_.size(); ++channel) {
        if (freshness_.ReadThisCycle(static_cast<int>(channel))) {
            last_rc_[channel] = 0;
        }
    }
    cycle_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return change;
}

// last_rc_ and the totals in failed_ stay, so a channel whose last read failed can still be
// published as failed while the line is away.
void DevicePoll::DownCycle() {
    freshness_.StartCycle();
    failed_cycle_.clear();
    cycle_ms_ = 0.0;
}

int DevicePoll::Write(int channel, const fieldlink_tools::ChannelValue& value) {
    const int rc = Counted([&] { return parts_.session.Write(channel, value); });
    LogWrite(parts_.log_name, parts_.session.device(), channel, value, rc);
    return rc;
}

void DevicePoll::Failed(int rc, const FrameLog& frames) {
    const std::vector<uint8_t> request = frames.LastRequest();
    // The block is found by bytes 1 to 5, hence the minimum of six. A request 1, 3, 0, 16, 0, 2
    // matches function 3, start 16, quantity 2. The first match takes the result; with none, the
    // channels keep theirs although the failure was counted.
    if (request.size() < 6) {
        return;
    }
    for (const auto& block : parts_.plan.blocks) {
        if (block.function == request[1] && block.start == Word(request, 2) &&
            block.quantity == Word(request, 4)) {
            for (int channel : block.channels) {
                last_rc_[static_cast<size_t>(channel)] = rc;
            }
            return;
        }
    }
}

void DevicePoll::Publish(bool line_away, const Json* frames) {
    const auto now = Clock::now();
    const auto& database = parts_.session.database();
    changed_.clear();
    int64_t read_age_ms = 0;
    for (size_t i = 0; i < channels_.size(); ++i) {
        const int channel = static_cast<int>(i);
        LiveChannel& entry = channels_[i];
        bool changed = false;
        const auto* slot = database.Channel(channel);
        // An unmoved store count saves the comparison. When it moved, the slot is copied even if
        // the value is the same, so that the entry's count keeps up.
        if (slot != nullptr && slot->stores != entry.value.stores) {
            changed = !SameValue(entry.value, *slot);
            entry.value = *slot;
        }
        const auto age = freshness_.AgeMs(channel, now);
        // a line that is away, or a station set aside, reads nothing: no
        // value is fresh then; the device's state says why
        const char* state = standing_.offline  ? (freshness_.EverRead(channel) ? "stale" : "never")
                            : !line_away       ? StateName(freshness_, channel, last_rc_[i],
                                                           age.value_or(0.0), expected_ms_)
                            : last_rc_[i] != 0 ? "failed"
                            : freshness_.EverRead(channel) ? "stale"
                                                           : "never";
        // A growing age alone is no change; read_ and read_age_ms tell the page of a fresh read
        // without listing the channel.
        changed = changed || std::strcmp(state, entry.state) != 0 || last_rc_[i] != entry.rc;
        entry.state = state;
        entry.rc = last_rc_[i];
        entry.age_ms = age ? static_cast<int64_t>(*age) : -1;
        read_[i] = freshness_.ReadThisCycle(channel) ? 1 : 0;
        // Keeps the oldest age among the channels read in this cycle: 15, 40 and 22 ms give 40.
        if (read_[i] && entry.age_ms > read_age_ms) {
            read_age_ms = entry.age_ms;
        }
        if (changed) {
            changed_.push_back(channel);
        }
    }
    // requests since the last cycle, writes between the cycles included
    const double seconds = std::chrono::duration<double>(now - last_publish_).count();
    // 30 requests over 2 s give 15. The first rate runs from construction.
    stats_.requests_per_second =
        seconds > 0.0 ? static_cast<double>(requests_ - published_requests_) / seconds : 0.0;
    published_requests_ = requests_;
    last_publish_ = now;
    stats_.cycle = freshness_.cycle();
    stats_.time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    stats_.requests = requests_;
    stats_.cycle_ms = cycle_ms_;
    stats_.interval_ms = interval_ms_;
    stats_.expected_ms = expected_ms_;
    stats_.line_down = line_away;
    stats_.offline = standing_.offline;
    stats_.retry_every = retry_every_;
    stats_.failed = failed_;
    stats_.failed_this_cycle = failed_cycle_;
    // the event is written only for a page that listens, once for all of them
    std::string event;
    if (frames != nullptr) {
        event = ChangesEventText(parts_.state.label().name, stats_.cycle, stats_, channels_,
                                 {changed_, read_, read_age_ms, *frames});
    }
    parts_.state.Publish(channels_, changed_, stats_, std::move(event));
}

} // namespace fieldlink_serve
