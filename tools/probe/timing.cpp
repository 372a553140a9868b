/*
 * Turns measured reply times into a suggested time-out, and finds by bisection the shortest rest
 * between a reply and the next request that still gets an answer. Summarize works on times already
 * taken. FindGap measures through the trial function it is given, which AskedTwice can wrap so
 * that a single answer is not enough.
 */
#include "tools/probe/timing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace fieldlink_probe {

namespace {

constexpr double kGapResolutionMs = 1.0;

} // namespace

Turnaround Summarize(std::vector<double> reply_ms) {
    Turnaround out;
    out.replies = static_cast<int>(reply_ms.size());
    if (reply_ms.empty()) {
        out.timeout_ms = kTimeoutFloorMs;
        return out;
    }
    std::sort(reply_ms.begin(), reply_ms.end());
    const size_t n = reply_ms.size();
    out.min_ms = reply_ms.front();
    out.max_ms = reply_ms.back();
    out.median_ms = n % 2 == 1 ? reply_ms[n / 2] : (reply_ms[n / 2 - 1] + reply_ms[n / 2]) / 2;
    // nearest rank
    const auto rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    // The rank counts from 1: 10 replies give ceil(9.5) = 10, so index 9, the slowest.
    out.p95_ms = reply_ms[std::max<size_t>(rank, 1) - 1];
    out.timeout_ms = std::max(kTimeoutFloorMs, static_cast<int>(std::ceil(3.0 * out.p95_ms)));
    return out;
}

Gap FindGap(const GapFn& trial, double longest_ms) {
    Gap gap;
    GapTrial now = trial(0);
    ++gap.trials;
    const double first_lag = std::max(0.0, now.pause_ms);
    if (now.answered) {
        gap.needed_ms = now.pause_ms;
        return gap;
    }
    gap.unanswered_ms = now.pause_ms;
    now = trial(longest_ms);
    ++gap.trials;
    if (!now.answered) {
        gap.beyond = true;
        gap.unanswered_ms = std::max(gap.unanswered_ms, now.pause_ms);
        gap.needed_ms = -1;
        return gap;
    }
    gap.needed_ms = now.pause_ms;
    // pauses come out longer than asked by about the same lag each time
    double lag = std::min(first_lag, std::max(0.0, now.pause_ms - longest_ms));
    while (gap.trials < kMostGapTrials && gap.needed_ms - gap.unanswered_ms > kGapResolutionMs) {
        // Both bounds are real pauses, so the lag is taken off to land near their middle:
        // unanswered at 2 ms, and answered at 203 when asked for 200, the lag is 2 and 100.5 is
        // asked.
        const double asked = std::max(0.0, (gap.needed_ms + gap.unanswered_ms) / 2 - lag);
        now = trial(asked);
        lag = std::min(lag, std::max(0.0, now.pause_ms - asked));
        ++gap.trials;
        // The min and max keep a bound from moving back when the real pause falls outside the
        // bracket.
        if (now.answered) {
            gap.needed_ms = std::min(gap.needed_ms, now.pause_ms);
        } else {
            gap.unanswered_ms = std::max(gap.unanswered_ms, now.pause_ms);
        }
    }
    return gap;
}

GapFn AskedTwice(GapFn trial) {
    return [trial = std::move(trial)](double asked_ms) {
        const GapTrial first = trial(asked_ms);
        if (!first.answered) {
            return first;
        }
        const GapTrial second = trial(asked_ms);
        return second.answered ? GapTrial{true, std::max(first.pause_ms, second.pause_ms)} : second;
    };
}

} // namespace fieldlink_probe
