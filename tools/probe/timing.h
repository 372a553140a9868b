#pragma once

// Reply times and the rest a station needs between a reply and the next
// request.

#include <functional>
#include <vector>

namespace fieldlink_probe {

struct Turnaround {
    int replies = 0;
    double min_ms = 0, median_ms = 0, p95_ms = 0, max_ms = 0;
    int timeout_ms = 0; // suggested: 3 x p95, at least the floor
};
constexpr int kTimeoutFloorMs = 100;
Turnaround Summarize(std::vector<double> reply_ms);

// One try: a request sent `asked_ms` after a reply; whether it was answered
// and how long the pause really was.
struct GapTrial {
    bool answered = false;
    double pause_ms = 0;
};
using GapFn = std::function<GapTrial(double asked_ms)>;

struct Gap {
    double needed_ms = 0;      // the shortest pause answered
    double unanswered_ms = -1; // the longest pause not answered; -1: none
    bool beyond = false;       // not answered even after the longest pause tried
    int trials = 0;
};
constexpr double kLongestGapMs = 200;
constexpr int kMostGapTrials = 14;
// Bisection on the pause, judged by the pauses as they were, not as asked.
Gap FindGap(const GapFn& trial, double longest_ms = kLongestGapMs);
// A station that wakes late to a request, or a master that wakes late to a
// reply, makes a pause look shorter than the station had, and one such
// answer would make the rest found too short: a pause counts as answered
// only when asked twice and answered both times, as the longer of the two.
GapFn AskedTwice(GapFn trial);

} // namespace fieldlink_probe
