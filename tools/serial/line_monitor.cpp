/*
 * Passes each call on to the wrapped line, and counts and shows the frames that go by. SendData
 * keeps a copy of the request; both receive calls hand their result to Received, which compares it
 * with that copy, looks for frames broken in two and updates the counters. Line then gives the
 * frame to the sink and the trace, whichever are set. The caller gets the line's own result back.
 */
#include "tools/serial/line_monitor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace fieldlink_tools {

namespace {

// Compared bytes that make a receive an echo: no read reply of six bytes or
// more begins with its own request, CRC included.
constexpr size_t kEchoBytes = 6;

// Takes the negative errno of a failed send; 0 or any other code gets the general note.
const char* SendNote(int result) {
    switch (-result) {
    case ECOMM:
        return "(the echo differed from what was sent)";
    case ENODATA:
        return "(no echo came back)";
    default:
        return "(send failed)";
    }
}

} // namespace

// The pending request and the short-piece mark stay, so a frame under way across a reset is still
// judged, and counted after it.
void LineMonitor::ResetCounters() {
    requests_ = 0;
    replies_ = 0;
    silences_ = 0;
    bytes_sent_ = 0;
    bytes_received_ = 0;
    last_reply_.clear();
    echoes_ = 0;
    broken_frames_ = 0;
    longest_break_ms_ = 0.0;
}

void LineMonitor::Line(char direction, const unsigned char* bytes, int count, const char* note) {
    if (sink_ != nullptr) {
        sink_->Frame(direction, bytes, count, note);
    }
    if (trace_ == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::fprintf(trace_, "%02d:%02d:%02d.%03ld %c", local.tm_hour, local.tm_min, local.tm_sec,
                 millis, direction);
    for (int i = 0; i < count; ++i) {
        std::fprintf(trace_, " %02X", bytes[i]);
    }
    if (note != nullptr) {
        std::fprintf(trace_, " %s", note);
    }
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

int LineMonitor::SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                               int data_bits) {
    return line_.SetCommParams(reserved, stop_bits, parity, baud_rate, data_bits);
}

int LineMonitor::GetCommParams(char* text, int text_size, int* stop_bits, int* parity,
                               int* baud_rate, int* data_bits) {
    return line_.GetCommParams(text, text_size, stop_bits, parity, baud_rate, data_bits);
}

int LineMonitor::SendData(const unsigned char* bytes, int& length, int timeout) {
    // length goes to the line by reference and may be changed there; a failed send is shown with
    // the count first asked for.
    const int wanted = length;
    const int rc = line_.SendData(bytes, length, timeout);
    ++requests_;
    short_piece_ = false;
    if (rc > 0) {
        bytes_sent_ += rc;
        last_request_.assign(bytes, bytes + rc);
        Line('>', bytes, rc, nullptr);
        // Runs after the trace line, so the work does not delay its time stamp, but before the
        // return, so slow work holds up the caller's receive.
        if (after_send_) {
            after_send_();
        }
    } else {
        last_request_.clear();
        Line('>', bytes, wanted, SendNote(rc));
    }
    return rc;
}

void LineMonitor::Received(const unsigned char* buffer, int result, int asked, int timeout) {
    last_reply_.assign(buffer, buffer + (result > 0 ? result : 0));
    const auto now = std::chrono::steady_clock::now();
    if (result > 0 && !last_request_.empty()) {
        // With an 8-byte request at least 6 bytes must be there and equal, so a 5-byte reply is
        // too short to count; a 4-byte request needs all 4.
        const size_t compared = std::min(last_request_.size(), static_cast<size_t>(result));
        if (compared >= std::min(kEchoBytes, last_request_.size()) &&
            std::equal(buffer, buffer + compared, last_request_.begin())) {
            ++echoes_;
        }
    }
    // Only the first receive after a send is compared, so a later piece is not taken for an echo.
    last_request_.clear();
    // Uses the mark and time left by the previous receive, so it must come before both are
    // overwritten below. If 8 bytes are asked for and 5 come, then 3 more in a receive that ends
    // 20 ms later, that is one broken frame with a 20 ms wait.
    if (result > 0 && short_piece_) {
        ++broken_frames_;
        const double waited =
            std::chrono::duration<double, std::milli>(now - short_piece_at_).count();
        longest_break_ms_ = std::max(longest_break_ms_, waited);
    }
    short_piece_ = result > 0 && result < asked;
    short_piece_at_ = now;
    if (result > 0) {
        ++replies_;
        bytes_received_ += result;
    } else if (result == 0) {
        ++silences_;
    }
    if (sink_ == nullptr && trace_ == nullptr) {
        return; // nobody looks: no notes to format
    }
    if (result > 0) {
        char note[32];
        std::snprintf(note, sizeof note, "(%d bytes)", result);
        Line('<', buffer, result, note);
    } else if (result == 0) {
        char note[48];
        std::snprintf(note, sizeof note, "nothing within %d ms", timeout);
        Line('<', nullptr, 0, note);
    } else {
        Line('<', nullptr, 0, "(receive error)");
    }
}

int LineMonitor::RecvData(unsigned char* buffer, int& count, int timeout) {
    const int asked = count;
    const int rc = line_.RecvData(buffer, count, timeout);
    Received(buffer, rc, asked, timeout);
    return rc;
}

int LineMonitor::RecvDataByLength(unsigned char* buffer, int& length, int timeout) {
    const int asked = length;
    const int rc = line_.RecvDataByLength(buffer, length, timeout);
    Received(buffer, rc, asked, timeout);
    return rc;
}

int LineMonitor::ClearBuffer() {
    return line_.ClearBuffer();
}

int LineMonitor::SelectDevice(const char* device_name) {
    return line_.SelectDevice(device_name);
}

} // namespace fieldlink_tools
