#pragma once

// A one-line progress bar on stderr, drawn only when stderr is a terminal:
//   19200 8N1 station  57/247 [#####.............]  23 %  5.2 s, 17.4 s to go

#include <chrono>
#include <string>

namespace fieldlink_cli {

class ProgressBar {
public:
    explicit ProgressBar(long total);
    ~ProgressBar() { Clear(); }

    // Shows `done` of the total steps, the step's label, the time since the
    // bar was made and the time left at the pace so far.
    void Show(long done, const std::string& label);
    // Removes the bar, e.g. before a line of output.
    void Clear();
    double elapsed_seconds() const;

private:
    long total_;
    bool drawn_ = false;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace fieldlink_cli
