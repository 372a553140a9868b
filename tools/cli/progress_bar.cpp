/*
 * Keeps one stderr line up to date: Show erases it and prints bar, percentage and times afresh,
 * and drawn_ records that something stands there for Clear to erase.
 */
#include "tools/cli/progress_bar.h"

#include <cstdio>
#include <unistd.h>

namespace fieldlink_cli {

namespace {

constexpr int kBarWidth = 24;

} // namespace

// A total of zero or less becomes 1, which keeps the divisions in Show defined.
ProgressBar::ProgressBar(long total)
    : total_(total > 0 ? total : 1), terminal_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()) {}

double ProgressBar::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressBar::Show(long done, const std::string& label) {
    if (!terminal_) {
        return;
    }
    const double fraction = static_cast<double>(done) / static_cast<double>(total_);
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double elapsed = elapsed_seconds();
    std::string bar(static_cast<size_t>(kBarWidth), '.');
    bar.replace(0, static_cast<size_t>(filled), static_cast<size_t>(filled), '#');
    char left[32] = "";
    // At 0 steps there is no pace to divide by; 10 of 40 steps after 5 s give 5 / 10 * 30, so 15.0
    // s to go.
    if (done > 0) {
        std::snprintf(left, sizeof left, ", %.1f s to go",
                      elapsed / static_cast<double>(done) * static_cast<double>(total_ - done));
    }
    std::fprintf(stderr, "\r\033[K%s [%s] %3d %%  %.1f s%s", label.c_str(), bar.c_str(),
                 static_cast<int>(fraction * 100.0), elapsed, left);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

} // namespace fieldlink_cli
