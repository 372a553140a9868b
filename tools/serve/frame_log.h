#pragma once

// The last frames on the line, kept for the page's frame monitor: each with a
// sequence number, its wall-clock time and its direction. Filled by the
// polling thread through the line monitor, read by the HTTP threads.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/devicefile/device_file.h"
#include "tools/serial/line_monitor.h"

namespace fieldlink_serve {

struct LoggedFrame {
    int64_t sequence = 0;
    int64_t unix_ms = 0;
    char direction = '>';
    std::vector<uint8_t> bytes;
    std::string note;
};

class FrameLog : public fieldlink_tools::LineMonitor::FrameSink {
public:
    static constexpr size_t kKept = 200;

    void Frame(char direction, const unsigned char* bytes, int count, const char* note) override;

    // Frames after the given sequence number (0: every frame kept), oldest first.
    fieldlink_tools::Json Since(int64_t sequence) const;
    int64_t last_sequence() const;
    // The bytes of the last request sent; empty before the first.
    std::vector<uint8_t> LastRequest() const;

private:
    mutable std::mutex mutex_;
    std::deque<LoggedFrame> frames_;
    std::vector<uint8_t> last_request_;
    int64_t sequence_ = 0;
};

fieldlink_tools::Json FrameJson(const LoggedFrame& frame);

} // namespace fieldlink_serve
