#pragma once

// The host's serial channel over a POSIX tty: what the driver is given by
// UpdataCommunication on a real line.
//
//   fieldlink_tools::SerialLine line;
//   std::string error;
//   if (!line.Open("/dev/ttyUSB0", fieldlink_tools::LinkSettings{}, error)) ...
//   driver->UpdataCommunication(&line);
//
// Time-outs are in milliseconds. A receive waits up to the time-out for the
// first byte, then takes bytes until the length asked for has arrived or the
// line has been quiet for the end-of-frame gap: 3.5 characters (1.75 ms above
// 19200 baud), but never less than the minimum gap, because USB adapters and
// virtual lines hand a frame over in pieces. A short reply (an exception)
// therefore ends the receive one gap after its last byte.

#include <string>

#include "host/ICommunication.h"
#include "tools/serial/line_clock.h"
#include "tools/serial/link_settings.h"

namespace fieldlink_tools {

class SerialLine : public ICommunication {
public:
    static constexpr int kDefaultMinimumGapMs = 20;

    SerialLine() = default;
    virtual ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the tty for this process alone (see port_lock.h) and sets the
    // link. False with a reason on failure ("P is in use (by pid N)").
    bool Open(const std::string& path, const LinkSettings& link, std::string& error);
    // Takes a tty this process opened itself (the master side of a pseudo
    // terminal, which has no path to open and lock) and sets the link; the
    // line closes it. False with a reason, the fd closed, on failure.
    bool Adopt(int fd, const std::string& name, const LinkSettings& link, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // A line that failed (EIO, ENXIO, a hang-up, its node gone) is closed at
    // once, so that no descriptor is kept on a vanished device, and every
    // call fails until Reopen brings it back by the same path and link.
    bool lost() const { return !lost_reason_.empty(); }
    const std::string& lost_reason() const { return lost_reason_; }
    void Lose(const std::string& reason);
    // Loses the line when its path no longer names the device it opened.
    void CheckNode();
    // Opens the lost line again; false with the reason while it is not back.
    bool Reopen(std::string& error);
    // RS-485 direction control by RTS (needs a driver that supports it).
    bool EnableRs485(std::string& error);
    void SetMinimumGapMs(int ms) { minimum_gap_ms_ = ms < 0 ? 0 : ms; }
    int minimum_gap_ms() const { return minimum_gap_ms_; }
    // An adapter that hands back every byte sent (half-duplex, no echo
    // suppression): each send reads the echo back and compares it, so that
    // the driver sees the reply alone. An echo that differs (a collision:
    // -ECOMM) or does not come (-ENODATA) fails the send, and the line waits
    // until it is quiet, so that an answer to a broken request is never
    // taken for the reply to the next one.
    void SetEcho(bool echo) { echo_ = echo; }
    bool echo() const { return echo_; }
    // Sends whose echo was right; those whose echo was wrong, and what was
    // wrong with the last of them.
    long echoes() const { return echoes_; }
    long echo_faults() const { return echo_faults_; }
    const std::string& echo_fault() const { return echo_fault_; }
    // Whether an echo was wrong since the last call: a line that collides
    // is there, not lost.
    bool TakeEchoFaultNews();
    // What the time-outs and gaps are waited with (the steady clock unless set).
    void SetClock(LineClock& clock) { clock_ = &clock; }
    const std::string& path() const { return path_; }
    const std::string& selected_device() const { return selected_device_; }
    int fd() const { return fd_; }

    // Indexes into the link tables; 0 or negative on refusal (nothing changes).
    int SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                      int data_bits) override;
    // Reads the tty's settings back: 0, or -1 when they match no table entry.
    // The text receives e.g. "/dev/ttyUSB0 9600 8N1".
    int GetCommParams(char* text, int text_size, int* stop_bits, int* parity, int* baud_rate,
                      int* data_bits) override;
    // Writes everything and waits until it has left; the count sent or -errno.
    int SendData(const unsigned char* bytes, int& length, int timeout) override;
    // Up to count bytes of one frame; count is then what is still waiting, so a
    // caller that loops fetches the rest.
    int RecvData(unsigned char* buffer, int& count, int timeout) override;
    // Up to length bytes of one frame; length becomes the count received.
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override;
    int ClearBuffer() override;
    // Records the name; one line serves one device here.
    int SelectDevice(const char* device_name) override;

private:
    int ReceiveFrame(unsigned char* buffer, int length, int timeout);
    // The echo of what was just sent: length, or the failure (line_echo.cpp).
    int TakeEcho(const unsigned char* sent, int length, int timeout);
    void DropUntilQuiet(int timeout);
    // A failed system call: loses the line when the device went away.
    int Failed(int result);
    double GapSeconds() const;

    int fd_ = -1;
    std::string path_;
    std::string selected_device_;
    LinkSettings link_;
    int minimum_gap_ms_ = kDefaultMinimumGapMs;
    bool adopted_ = false; // no path of its own to reopen
    bool rs485_ = false;
    bool echo_ = false;
    long echoes_ = 0;
    long echo_faults_ = 0;
    std::string echo_fault_;
    bool echo_fault_news_ = false;
    std::string lost_reason_;
    LineClock* clock_ = &LineClock::Steady();
};

} // namespace fieldlink_tools
