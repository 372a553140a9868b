/*
 * Runs a device's polling on one thread and hands the results to the page. Each pass of Run
 * collects the planned blocks, or only publishes when the line is down, then looks at the line and
 * waits out the interval. Queued writes are run before each collection call and during the wait,
 * so they share the driver with polling without overlapping it. Results gather in freshness_,
 * last_rc_ and the failure maps, and Publish compares them with channels_, the picture from the
 * cycle before, to find what changed. The members have no lock of their own, so the private
 * methods belong on the thread that calls Run.
 */
#include "tools/serve/poll_loop.h"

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

// Joins two bytes, high byte first: 0x01 0x2C gives 300. There is no bounds check, so the caller
// must know that at + 1 is inside the vector.
int Word(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] << 8 | bytes[at + 1];
}

// Fresh only while the age is under the expected refresh: a value is not
// fresh merely because no read of it has failed yet.
const char* StateName(const fieldlink_tools::ChannelFreshness& freshness, int channel, int rc,
                      double age_ms, double expected_ms) {
    // This test has to come first: Publish passes an age of 0.0 for a channel without one, which
    // would otherwise pass for fresh below.
    if (!freshness.EverRead(channel)) {
        return rc != 0 ? "failed" : "never";
    }
    if (rc != 0) {
        return "failed";
    }
    return age_ms < expected_ms ? "fresh" : "stale";
}

// Every write and its result on the console, as it went out.
void LogWrite(const fieldlink_tools::DeviceModel& device, int channel,
              const fieldlink_tools::ChannelValue& value, int rc) {
    const std::string text = value.type == DT_TEXT
                                 ? "\"" + fieldlink_tools::TerminalText(value.text) + "\""
                             : value.type == DT_DOUBLE ? fieldlink_tools::NumberText(value.number)
                                                       : std::to_string(value.integer);
    std::printf("%s write %s = %s: %s\n", fieldlink_tools::IsoTimeNow().c_str(),
                fieldlink_tools::ChannelLabel(device, channel).c_str(), text.c_str(),
                fieldlink_tools::DescribeResult(rc).c_str());
    // Flushed line by line, since stdout is usually block-buffered when it goes to a file or a
    // pipe.
    std::fflush(stdout);
}

// The same value in the slot, whatever the store count says.
bool SameValue(const testbed::MemoryRtdb::Slot& was, const testbed::MemoryRtdb::Slot& now) {
    // A copy that has never been stored to holds no value yet, so the first store counts as a
    // change even if it equals the default.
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

// With an interval of 1000 ms, a planned cycle of 2.5 s and a time-out of 300, a value stays fresh
// for less than 2500 + 300 = 2800 ms. The per-channel vectors get their size here and keep it, so
// a channel number indexes them all. Without a line recovery_ stays null, which is why its uses
// are guarded.
PollLoop::PollLoop(PollParts parts, int interval_ms)
    : parts_(parts), interval_ms_(interval_ms),
      // a value is due again a cycle after its last read, with a time-out to spare
      expected_ms_(std::max(static_cast<double>(interval_ms), parts.plan.cycle_seconds * 1000.0) +
                   parts.session.device().property.timeout),
      freshness_(parts.session.device().channels.size()),
      last_rc_(parts.session.device().channels.size(), 0),
      channels_(parts.session.device().channels.size()),
      read_(parts.session.device().channels.size(), 0), last_publish_(Clock::now()) {
    changed_.reserve(channels_.size());
    if (parts_.line != nullptr) {
        recovery_ = std::make_unique<fieldlink_tools::LineRecovery>(*parts_.line);
    }
}

void PollLoop::Run(const std::function<bool()>& stop) {
    while (!stop()) {
        // cycles start at a steady pace, so the page moves at an even rate
        auto next = Clock::now() + std::chrono::milliseconds(interval_ms_);
        if (recovery_ && recovery_->down()) {
            DownCycle();
        } else {
            Cycle(stop);
        }
        WatchLine();
        if (recovery_) {
            next = Clock::now() +
                   std::chrono::milliseconds(recovery_->WaitMs(interval_ms_, Clock::now()));
        }
        // writes queued meanwhile go out at once, not at the next cycle
        while (!stop() && Clock::now() < next) {
            // Waits in slices of at most 50 ms, so that stop and the return of the line are
            // noticed during a long interval: 120 ms left is waited as about 50, 50 and 20. A
            // write that arrives ends the slice early.
            parts_.writes.WaitFor(std::min(
                std::chrono::milliseconds(50),
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now())));
            // Leaves the wait early, so that the next pass reaches the recovery check in WatchLine
            // without sitting out the rest of the interval.
            if (recovery_ && recovery_->down() && recovery_->NodeBack()) {
                break;
            }
            RunWrites();
        }
    }
}

void PollLoop::WatchLine() {
    if (!recovery_) {
        return;
    }
    // a line that fails every call is as good as lost: open it again
    const auto failed = failed_cycle_.find(fieldlink_tools::HostSession::kLineFailed);
    long calls = 0;
    for (const auto& entry : failed_cycle_) {
        calls += entry.second;
    }
    // one that collides (its echo differs) is there
    const bool collided = parts_.line->TakeEchoFaultNews();
    if (!recovery_->down() && !line_down_ && failed != failed_cycle_.end() &&
        failed->second == calls && !collided) {
        parts_.line->Lose("every call of a cycle failed (sending or receiving failed)");
    }
    // An empty text means there is nothing to report, so the console gets a line only when Check
    // has news.
    const std::string news = recovery_->Check(Clock::now());
    if (!news.empty()) {
        std::fprintf(stderr, "fieldlink: %s\n", news.c_str());
        std::fflush(stderr);
    }
}

// Makes no driver call. The failure counts of the cycle are cleared so that the page does not see
// the previous cycle's failures again, while last_rc_ is kept: a channel whose last call failed
// still shows as failed. The cycle time is 0.0 because no collection was timed.
void PollLoop::DownCycle() {
    freshness_.StartCycle();
    failed_cycle_.clear();
    line_down_ = true;
    Publish(0.0);
    line_down_ = false;
}

// The callback runs on this thread while the queue is unlocked. The code it returns becomes the rc
// of the write's status, which clients look up by id.
void PollLoop::RunWrites() {
    parts_.writes.Drain([this](int channel, const fieldlink_tools::ChannelValue& value) {
        const int rc = parts_.session.Write(channel, value);
        LogWrite(parts_.session.device(), channel, value, rc);
        return rc;
    });
}

void PollLoop::Cycle(const std::function<bool()>& stop) {
    // An empty plan still makes one collection call per cycle.
    const size_t calls = parts_.plan.blocks.empty() ? 1 : parts_.plan.blocks.size();
    freshness_.StartCycle();
    failed_cycle_.clear();
    const auto start = Clock::now();
    for (size_t call = 0; call < calls && !stop(); ++call) {
        // Draining before each call, not once per cycle, keeps a write from waiting for all the
        // remaining blocks.
        RunWrites();
        // Taken after the writes, so that their frames do not count as frames of the collection
        // call.
        const int64_t before = parts_.frames.last_sequence();
        const int rc = parts_.session.Collect();
        freshness_.Observe(parts_.session.database(), Clock::now());
        if (rc != 0) {
            ++failed_[rc];
            ++failed_cycle_[rc];
            // Without a new frame the last request in the log belongs to an earlier call, and
            // Failed would blame the wrong block.
            if (parts_.frames.last_sequence() != before) {
                Failed(rc);
            }
        }
    }
    // Only channels read in this cycle lose their failure code. The others keep it, so a failure
    // stays visible until a read succeeds. This runs after all the calls, when the freshness of
    // the whole cycle is known.
    for (size_t channel = 0; channel < last_rc_.size(); ++channel) {
        if (freshness_.ReadThisCycle(static_cast<int>(channel))) {
            last_rc_[channel] = 0;
        }
    }
    Publish(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

// Finds the block by comparing the request's bytes with the plan: function in byte 1, start in
// bytes 2 and 3, quantity in bytes 4 and 5. A request 01 03 00 64 00 0A matches the block with
// function 3, start 100 and quantity 10. A request that fits no block marks nothing.
void PollLoop::Failed(int rc) {
    const std::vector<uint8_t> request = parts_.frames.LastRequest();
    // Byte 5 is the last one read below, so a shorter request cannot be compared.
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

void PollLoop::Publish(double cycle_ms) {
    const auto now = Clock::now();
    const auto& database = parts_.session.database();
    changed_.clear();
    int64_t read_age_ms = 0;
    // Read once, so that all channels and the statistics of this publication agree about the line.
    const bool line_away = recovery_ && recovery_->down();
    for (size_t i = 0; i < channels_.size(); ++i) {
        const int channel = static_cast<int>(i);
        LiveChannel& entry = channels_[i];
        bool changed = false;
        const auto* slot = database.Channel(channel);
        // The store count shows whether anything was written to the slot since the last copy. The
        // comparison must come before the copy; storing an equal value again refreshes the copy
        // but is not reported as a change.
        if (slot != nullptr && slot->stores != entry.value.stores) {
            changed = !SameValue(entry.value, *slot);
            entry.value = *slot;
        }
        const auto age = freshness_.AgeMs(channel, now);
        // a line that is away reads nothing: no value is fresh then
        const char* state = !line_away         ? StateName(freshness_, channel, last_rc_[i],
                                                           age.value_or(0.0), expected_ms_)
                            : last_rc_[i] != 0 ? "failed"
                            : freshness_.EverRead(channel) ? "stale"
                                                           : "never";
        // A channel also counts as changed when only its state or result code moved, for example
        // when an unchanged value goes from fresh to stale.
        changed = changed || std::strcmp(state, entry.state) != 0 || last_rc_[i] != entry.rc;
        entry.state = state;
        entry.rc = last_rc_[i];
        // -1 stands for a channel that has no age.
        entry.age_ms = age ? static_cast<int64_t>(*age) : -1;
        read_[i] = freshness_.ReadThisCycle(channel) ? 1 : 0;
        // Keeps the greatest age among the channels read in this cycle: ages of 12, 40 and 25 ms
        // give 40.
        if (read_[i] && entry.age_ms > read_age_ms) {
            read_age_ms = entry.age_ms;
        }
        if (changed) {
            changed_.push_back(channel);
        }
    }
    // requests since the last cycle, writes between the cycles included
    const double seconds = std::chrono::duration<double>(now - last_publish_).count();
    const long requests = parts_.monitor.requests();
    // With 130 requests now, 100 at the last publication and 2 s between them, the rate is 15. The
    // old count must be used before it is replaced below; the first publication measures from the
    // construction of the loop.
    stats_.requests_per_second =
        seconds > 0.0 ? static_cast<double>(requests - requests_) / seconds : 0.0;
    requests_ = requests;
    last_publish_ = now;
    stats_.cycle = freshness_.cycle();
    stats_.time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    stats_.requests = requests_;
    stats_.cycle_ms = cycle_ms;
    stats_.interval_ms = interval_ms_;
    stats_.expected_ms = expected_ms_;
    stats_.line_down = line_away;
    stats_.failed = failed_;
    stats_.failed_this_cycle = failed_cycle_;
    // the event is written only for a page that listens, once for all of them
    std::string event;
    if (parts_.state.listening()) {
        const Json frames = parts_.frames.Since(published_frame_);
        if (!frames.empty()) {
            published_frame_ = frames.back()["seq"].get<int64_t>();
        }
        event = ChangesEventText(stats_.cycle, stats_, channels_,
                                 {changed_, read_, read_age_ms, frames});
    } else {
        // With nobody listening the position still moves on, so the first event for a later
        // listener does not carry all the frames logged meanwhile.
        published_frame_ = parts_.frames.last_sequence();
    }
    parts_.state.Publish(channels_, changed_, stats_, std::move(event));
}

} // namespace fieldlink_serve
