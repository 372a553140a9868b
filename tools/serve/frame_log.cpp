/*
 * Keeps the latest frames in a bounded queue and turns them into JSON for readers that ask for
 * what is new since a sequence number. One mutex guards the queue, the counter and the last
 * request, so writer and readers may be on different threads.
 */
#include "tools/serve/frame_log.h"

#include <chrono>

namespace fieldlink_serve {

void FrameLog::Frame(char direction, const unsigned char* bytes, int count, const char* note) {
    LoggedFrame frame;
    frame.unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    frame.direction = direction;
    // Null or no bytes still makes an entry, with its note and no data.
    if (bytes != nullptr && count > 0) {
        frame.bytes.assign(bytes, bytes + count);
    }
    frame.note = note != nullptr ? note : "";
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbered under the same lock as the push, so the queue stays in rising order.
    frame.sequence = ++sequence_;
    if (direction == '>') {
        last_request_ = frame.bytes;
    }
    frames_.push_back(std::move(frame));
    if (frames_.size() > kKept) {
        frames_.pop_front();
    }
}

fieldlink_tools::Json FrameJson(const LoggedFrame& frame) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    // Two digits and a space for each byte.
    hex.reserve(frame.bytes.size() * 3);
    for (uint8_t byte : frame.bytes) {
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return {{"seq", frame.sequence},
            {"time", frame.unix_ms},
            {"dir", std::string(1, frame.direction)},
            {"bytes", hex},
            {"note", frame.note}};
}

// A reader more than 200 frames behind gets only those still kept; a gap in the numbers shows the
// loss.
fieldlink_tools::Json FrameLog::Since(int64_t sequence) const {
    fieldlink_tools::Json list = fieldlink_tools::Json::array();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& frame : frames_) {
        if (frame.sequence > sequence) {
            list.push_back(FrameJson(frame));
        }
    }
    return list;
}

int64_t FrameLog::last_sequence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequence_;
}

std::vector<uint8_t> FrameLog::LastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_request_;
}

} // namespace fieldlink_serve
