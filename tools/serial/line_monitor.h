#pragma once

// A serial channel in front of another one that counts the frames and, when
// asked, prints every frame with a time stamp and its direction:
//
//   12:04:31.207 > 01 03 00 00 00 0A C5 CD
//   12:04:31.236 < 01 03 14 00 01 ...          (25 bytes)
//   12:04:31.540 < nothing within 200 ms
//
// The driver never prints; this is the tool's window on the line.

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "host/ICommunication.h"

namespace fieldlink_tools {

class LineMonitor : public ICommunication {
public:
    // Told every frame as it passes, on the thread that drives the line.
    class FrameSink {
    public:
        virtual ~FrameSink() = default;
        virtual void Frame(char direction, const unsigned char* bytes, int count,
                           const char* note) = 0;
    };

    explicit LineMonitor(ICommunication& line) : line_(line) {}
    virtual ~LineMonitor() = default;
    LineMonitor(const LineMonitor&) = delete;
    LineMonitor& operator=(const LineMonitor&) = delete;

    // Trace output, or null for none.
    void SetTrace(std::FILE* out) { trace_ = out; }
    // A listener for every frame, or null for none.
    void SetFrameSink(FrameSink* sink) { sink_ = sink; }
    // Work for the time a reply is on its way: run after every request
    // that went out, before its reply is waited for. Empty for none.
    void SetAfterSend(std::function<void()> work) { after_send_ = std::move(work); }

    long requests() const { return requests_; }
    long replies() const { return replies_; }
    long silences() const { return silences_; }
    long bytes_sent() const { return bytes_sent_; }
    long bytes_received() const { return bytes_received_; }
    // The bytes of the last reply received (empty after a silence).
    const std::vector<unsigned char>& last_reply() const { return last_reply_; }
    // Receives whose first bytes were the request just sent (six at least,
    // or all of them): an adapter that echoes what is sent.
    long echoes() const { return echoes_; }
    // Receives that ended short of the length asked for and whose rest came
    // in the next receive, with no send between: pauses inside frames longer
    // than the line's frame gap. The longest such wait in ms, roughly.
    long broken_frames() const { return broken_frames_; }
    double longest_break_ms() const { return longest_break_ms_; }
    // The last receive ended short of what it asked for, at this time.
    bool ended_short() const { return short_piece_; }
    std::chrono::steady_clock::time_point last_receive_at() const { return short_piece_at_; }
    void ResetCounters();

    int SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                      int data_bits) override;
    int GetCommParams(char* text, int text_size, int* stop_bits, int* parity, int* baud_rate,
                      int* data_bits) override;
    int SendData(const unsigned char* bytes, int& length, int timeout) override;
    int RecvData(unsigned char* buffer, int& count, int timeout) override;
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override;
    int ClearBuffer() override;
    int SelectDevice(const char* device_name) override;

private:
    void Received(const unsigned char* buffer, int result, int asked, int timeout);
    void Line(char direction, const unsigned char* bytes, int count, const char* note);

    ICommunication& line_;
    std::FILE* trace_ = nullptr;
    FrameSink* sink_ = nullptr;
    std::function<void()> after_send_;
    long requests_ = 0;
    long replies_ = 0;
    long silences_ = 0;
    long bytes_sent_ = 0;
    long bytes_received_ = 0;
    std::vector<unsigned char> last_reply_;
    std::vector<unsigned char> last_request_; // until the first receive after it
    long echoes_ = 0;
    long broken_frames_ = 0;
    double longest_break_ms_ = 0.0;
    bool short_piece_ = false; // the last receive ended short of what it asked for
    std::chrono::steady_clock::time_point short_piece_at_{};
};

} // namespace fieldlink_tools
