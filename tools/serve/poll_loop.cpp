/*
 * Polls the devices of one line on a single thread: Run alternates cycles with waits, and queued
 * writes go out both between a cycle's calls and during the waits. The cycle's failed calls are
 * summed over the devices by result code, then passed to the after_cycle hook and to WatchLine,
 * which can declare the line lost. While it is down, DownCycle takes the place of Cycle and makes
 * no collection calls, yet still publishes and lets the recovery check the line.
 */
#include "tools/serve/poll_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace fieldlink_serve {

namespace {

using Clock = fieldlink_tools::ChannelFreshness::Clock;

// A value is due again a bus cycle after its last read (every device's
// planned blocks, or the interval when that is longer), with a time-out to
// spare.
double ExpectedMs(const std::vector<PolledDevice>& devices, int interval_ms) {
    // The devices share one wire, so their cycle times add up, while only the longest time-out is
    // added. With cycles of 0.3 s and 0.4 s, time-outs of 200 and 300 and an interval of 500, the
    // result is max(500, 700) + 300 = 1000 ms; an interval of 1000 gives 1300.
    double wire_ms = 0.0;
    int timeout_ms = 0;
    for (const auto& device : devices) {
        wire_ms += device.plan.cycle_seconds * 1000.0;
        timeout_ms =
            std::max(timeout_ms, static_cast<int>(device.session.device().property.timeout));
    }
    return std::max(static_cast<double>(interval_ms), wire_ms) + timeout_ms;
}

} // namespace

PollLoop::PollLoop(PollParts parts, int interval_ms)
    : parts_(std::move(parts)), interval_ms_(interval_ms) {
    const double expected_ms = ExpectedMs(parts_.devices, interval_ms);
    // Same order as parts_.devices, since Report and RunWrites use one index for both lists. Every
    // device gets the same expected time, as each waits for the whole line's turn.
    for (const auto& device : parts_.devices) {
        devices_.push_back(
            std::make_unique<DevicePoll>(device, parts_.monitor, interval_ms, expected_ms));
    }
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
        if (recovery_) {
            next = Clock::now() +
                   std::chrono::milliseconds(recovery_->WaitMs(interval_ms_, Clock::now()));
        }
        // writes queued meanwhile go out at once, not at the next cycle
        while (!stop() && Clock::now() < next) {
            // At most 50 ms at a time, so that a stop or a returning node is noticed soon even
            // when no write arrives.
            parts_.writes.WaitFor(std::min(
                std::chrono::milliseconds(50),
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now())));
            // Leaving the wait early leads straight to the next DownCycle, whose WatchLine has the
            // recovery check the line.
            if (recovery_ && recovery_->down() && recovery_->NodeBack()) {
                break;
            }
            RunWrites();
        }
    }
}

void PollLoop::WatchLine(const std::map<int, int>& failed) {
    if (!recovery_) {
        return;
    }
    // a line that fails every call is as good as lost: open it again
    const auto line_failed = failed.find(fieldlink_tools::HostSession::kLineFailed);
    long calls = 0;
    for (const auto& entry : failed) {
        calls += entry.second;
    }
    // one that collides (its echo differs) is there
    const bool collided = parts_.line->TakeEchoFaultNews();
    if (!recovery_->down() && line_failed != failed.end() && line_failed->second == calls &&
        !collided) {
        parts_.line->Lose("every call of a cycle failed (sending or receiving failed)");
    }
    // The recovery learns whether any call failed; its text is empty when there is nothing to
    // tell.
    const std::string news = recovery_->Check(Clock::now(), !failed.empty());
    if (!news.empty()) {
        std::fprintf(stderr, "fieldlink: %s\n", news.c_str());
        std::fflush(stderr);
    }
}

void PollLoop::DownCycle() {
    for (auto& device : devices_) {
        device->DownCycle();
    }
    Publish(true);
    // With no failures to pass on, WatchLine cannot declare the line lost here and only runs the
    // recovery's check.
    WatchLine({});
}

void PollLoop::RunWrites() {
    // Drain calls this on the polling thread, and the returned code becomes the write's rc. The
    // device index must be valid for devices_, as it is not checked here.
    parts_.writes.Drain(
        [this](const WriteStatus& write, const fieldlink_tools::ChannelValue& value) {
            return devices_[static_cast<size_t>(write.device)]->Write(write.channel, value);
        });
}

void PollLoop::Report(size_t device, DevicePoll::Change change) const {
    const PolledDevice& polled = parts_.devices[device];
    const std::string& name = polled.state.label().name;
    const int station = polled.state.label().station;
    // This branch reads parts_.offline, so kWentOffline may only come from a device polled under a
    // rule.
    if (change == DevicePoll::Change::kWentOffline) {
        std::fprintf(stderr, "fieldlink: %s: no reply from station %d at %s (%d calls): %s\n",
                     name.c_str(), station, parts_.link_text.c_str(), parts_.offline->after_calls,
                     fieldlink_tools::OfflineText(*parts_.offline).c_str());
    } else if (change == DevicePoll::Change::kCameBack) {
        std::fprintf(stderr, "fieldlink: %s: station %d answers again\n", name.c_str(), station);
    }
    std::fflush(stderr);
}

void PollLoop::Cycle(const std::function<bool()>& stop) {
    const fieldlink_tools::OfflineRule* rule = parts_.offline ? &*parts_.offline : nullptr;
    std::map<int, int> failed;
    for (size_t i = 0; i < devices_.size(); ++i) {
        const auto change = devices_[i]->Cycle(
            stop, [this] { RunWrites(); }, parts_.frames, rule);
        Report(i, change);
        for (const auto& [code, calls] : devices_[i]->failed_this_cycle()) {
            failed[code] += static_cast<int>(calls);
        }
    }
    // Published before WatchLine runs, so a loss found there shows at the earliest with the next
    // cycle's publishing.
    Publish(recovery_ && recovery_->down());
    if (parts_.after_cycle) {
        parts_.after_cycle(failed);
    }
    WatchLine(failed);
}

void PollLoop::Publish(bool line_away) {
    for (auto& device : devices_) {
        if (device->state().listening()) {
            const Json frames = parts_.frames.Since(published_frame_);
            // A mark at 40 with frames 41 to 45 returned moves to 45; an empty answer leaves it
            // where it was. The mark is shared by the devices, so the same frames are not sent
            // again with the next one.
            if (!frames.empty()) {
                published_frame_ = frames.back()["seq"].get<int64_t>();
            }
            device->Publish(line_away, &frames);
        } else {
            // With nobody listening the frames are not turned into JSON, but the mark still moves
            // on, so a later listener does not start with a backlog.
            published_frame_ = parts_.frames.last_sequence();
            device->Publish(line_away, nullptr);
        }
    }
}

} // namespace fieldlink_serve
