/*
 * Runs one serial port for the protocol driver: opening, sending, receiving frames by silence, and
 * noticing when the device is gone. Open locks the port and sets it up before any member changes.
 * Send and receive calls pass their errors to Failed, which closes the line through Lose when the
 * error means the device has gone; the reason is kept, and further transfers answer -EBADF. Reopen
 * then uses the remembered path, settings and RS-485 mode to bring the line back. Waits go through
 * clock_, and the gap that ends a frame follows link_.
 */
#include "tools/serial/serial_line.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/serial/port_lock.h"
#include "tools/serial/serial_termios.h"

namespace fieldlink_tools {

namespace {

using Clock = LineClock::Clock;

// Modbus fixes the gap above 19200 baud instead of scaling it.
constexpr int kFixedGapAboveBaud = 19200;
constexpr double kFixedGapSeconds = 0.00175;
constexpr double kGapCharacters = 3.5;

// Must directly follow the failed call. The -1 keeps the result negative even if errno was not
// set.
int ErrnoResult() {
    return errno != 0 ? -errno : -1;
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Needs a valid link, since the indexes are used unchecked. The rate comes from LineRate, so a
// link flagged for 57600 really runs at it.
TtySettings ToTty(const LinkSettings& link) {
    TtySettings tty;
    tty.baud = LineRate(link);
    tty.data_bits = DataBitsAt(link.data_bits_index);
    tty.stop_bits = link.stop_bits_index == 0 ? 1 : 2; // 1.5 is 2 to the kernel
    tty.parity = link.parity;
    return tty;
}

} // namespace

SerialLine::~SerialLine() {
    Close();
}

bool SerialLine::Open(const std::string& path, const LinkSettings& link, std::string& error) {
    Close();
    if (!IsValid(link)) {
        error = "invalid link settings";
        return false;
    }
    // O_NONBLOCK keeps open from waiting for a carrier and makes read and write return EAGAIN, so
    // the timeouts below decide how long to wait. O_NOCTTY keeps the port from becoming the
    // controlling terminal.
    const int opened = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        error = OpenFailure(path, errno);
        return false;
    }
    // The port is taken before its settings are touched, so a line another program is using keeps
    // its rate.
    if (!TakePort(opened, path, error)) {
        ::close(opened);
        return false;
    }
    const int rc = ApplyTtySettings(opened, ToTty(link));
    if (rc != 0) {
        error = path + ": cannot set the line: " + std::strerror(-rc);
        ReleasePort(opened);
        ::close(opened);
        return false;
    }
    // Members change only after every step has succeeded. A failed try therefore leaves path_ and
    // link_ as they were, and Reopen can try again with them.
    fd_ = opened;
    path_ = path;
    link_ = link;
    adopted_ = false;
    lost_reason_.clear();
    // Bytes that arrived before the settings applied would otherwise be read as the start of the
    // first frame.
    FlushTtyInput(fd_);
    return true;
}

// Takes ownership of fd: it is closed here on failure and by Close later. The name serves for
// messages only, so CheckNode skips such a line and Reopen refuses it.
bool SerialLine::Adopt(int fd, const std::string& name, const LinkSettings& link,
                       std::string& error) {
    Close();
    const int rc = IsValid(link) ? ApplyTtySettings(fd, ToTty(link)) : -EINVAL;
    if (rc != 0) {
        error = name + ": cannot set the line: " + std::strerror(-rc);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = name;
    link_ = link;
    adopted_ = true;
    lost_reason_.clear();
    FlushTtyInput(fd_);
    return true;
}

void SerialLine::Close() {
    if (fd_ >= 0) {
        ReleasePort(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

void SerialLine::Lose(const std::string& reason) {
    // The first reason stays, because later errors only follow from it. It must not be empty, as
    // an empty text stands for a line that has not failed.
    if (lost_reason_.empty()) {
        lost_reason_ = reason.empty() ? "the line failed" : reason;
    }
    Close();
}

void SerialLine::CheckNode() {
    if (fd_ < 0 || adopted_) {
        return;
    }
    struct stat node {};
    struct stat opened {};
    // An adapter pulled out takes its node along, even if no read or write has failed yet. If
    // another device has taken the name, the device numbers of the path and the open descriptor
    // differ.
    if (stat(path_.c_str(), &node) != 0) {
        Lose(path_ + " is gone");
    } else if (fstat(fd_, &opened) == 0 && S_ISCHR(opened.st_mode) &&
               node.st_rdev != opened.st_rdev) {
        Lose(path_ + " now names another device");
    }
}

bool SerialLine::Reopen(std::string& error) {
    if (adopted_) {
        error = path_ + " cannot be opened again by its name";
        return false;
    }
    const std::string reason = lost_reason_;
    const LinkSettings link = link_;
    if (!Open(path_, link, error)) {
        // The original cause is kept over the error of this try, so repeated tries do not replace
        // "hang-up" with a missing file.
        lost_reason_ = reason.empty() ? error : reason;
        return false;
    }
    // A fresh open does not bring the RS-485 mode back, so it is set again. If that fails the line
    // counts as lost once more, rather than running in the wrong mode.
    if (rs485_ && !EnableRs485(error)) {
        Lose(error);
        return false;
    }
    return true;
}

// Only errors that mean the device is gone close the line; others, such as a timeout, pass through
// and leave it open. The result is returned unchanged so callers can return this call directly.
int SerialLine::Failed(int result) {
    switch (-result) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
    case EPIPE:
        Lose(std::strerror(-result));
        break;
    default:
        break;
    }
    return result;
}

bool SerialLine::EnableRs485(std::string& error) {
    if (fd_ < 0) {
        error = "the line is not open";
        return false;
    }
    // The qualified name selects the free function; inside the class the bare name would find this
    // method.
    const int rc = fieldlink_tools::EnableRs485(fd_);
    if (rc != 0) {
        error = path_ + ": RS-485 mode: " + std::strerror(-rc);
        return false;
    }
    rs485_ = true;
    return true;
}

// The arguments are table indexes, not values: baud_rate 8 means 19200. link_ follows only after
// the terminal accepted the settings, because GapSeconds calculates from it.
int SerialLine::SetCommParams(int /*reserved*/, int stop_bits, int parity, int baud_rate,
                              int data_bits) {
    LinkSettings link;
    link.stop_bits_index = stop_bits;
    link.parity = parity;
    link.baud_index = baud_rate;
    link.data_bits_index = data_bits;
    if (fd_ < 0 || !IsValid(link)) {
        return -1;
    }
    const int rc = ApplyTtySettings(fd_, ToTty(link));
    if (rc != 0) {
        return rc;
    }
    link_ = link;
    return 0;
}

// Reports what the terminal is set to now, not what link_ remembers. A rate without a close table
// entry gives index -1, which IsValid rejects before any output is written. Each output pointer
// may be null.
int SerialLine::GetCommParams(char* text, int text_size, int* stop_bits, int* parity,
                              int* baud_rate, int* data_bits) {
    if (fd_ < 0) {
        return -1;
    }
    TtySettings tty;
    if (ReadTtySettings(fd_, tty) != 0) {
        return -1;
    }
    LinkSettings link;
    link.baud_index = NearestBaudIndex(tty.baud);
    link.data_bits_index = DataBitsIndexOf(tty.data_bits);
    // the kernel knows 1.5 stop bits only as 2
    link.stop_bits_index = tty.stop_bits == 1 ? 0 : (link_.stop_bits_index == 1 ? 1 : 2);
    link.parity = tty.parity;
    if (!IsValid(link)) {
        return -1;
    }
    if (text != nullptr && text_size > 0) {
        std::snprintf(text, static_cast<size_t>(text_size), "%s %s", path_.c_str(),
                      Describe(link).c_str());
    }
    if (stop_bits != nullptr) {
        *stop_bits = link.stop_bits_index;
    }
    if (parity != nullptr) {
        *parity = link.parity;
    }
    if (baud_rate != nullptr) {
        *baud_rate = link.baud_index;
    }
    if (data_bits != nullptr) {
        *data_bits = link.data_bits_index;
    }
    return 0;
}

// length goes in as the count to send and comes back as the count written, also on an error or
// timeout.
int SerialLine::SendData(const unsigned char* bytes, int& length, int timeout) {
    if (fd_ < 0 || bytes == nullptr || length <= 0) {
        length = 0;
        return fd_ < 0 ? -EBADF : 0;
    }
    // One deadline covers the whole send, so many short writes cannot stretch the timeout.
    const auto deadline = clock_->Now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::write(fd_, bytes + sent, static_cast<size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            length = sent;
            return Failed(ErrnoResult());
        }
        const int ready = clock_->WaitFor(fd_, POLLOUT, SecondsBetween(clock_->Now(), deadline));
        if (ready <= 0) {
            length = sent;
            return ready < 0 ? Failed(ready) : -ETIMEDOUT;
        }
    }
    DrainTty(fd_);
    length = sent;
    return echo_ ? TakeEcho(bytes, sent, timeout) : sent;
}

// The silence that ends a frame: 3.5 characters, or 1.75 ms above 19200 baud. 9600 8N1 gives 3.5 *
// 10 / 9600 = 3.65 ms; a configured minimum of 20 ms would replace that.
double SerialLine::GapSeconds() const {
    const int baud = LineRate(link_);
    const double protocol_gap = baud > kFixedGapAboveBaud
                                    ? kFixedGapSeconds
                                    : kGapCharacters * BitsPerCharacter(link_) / baud;
    const double minimum = minimum_gap_ms_ / 1000.0;
    return protocol_gap > minimum ? protocol_gap : minimum;
}

int SerialLine::ReceiveFrame(unsigned char* buffer, int length, int timeout) {
    if (fd_ < 0) {
        return -EBADF;
    }
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    const auto first_deadline =
        clock_->Now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    const double gap = GapSeconds();
    int got = 0;
    while (got < length) {
        // The first byte may take until the deadline, which stays fixed when a read is
        // interrupted. After it, each wait is one gap, and a silence that long ends the frame.
        const double wait = got == 0 ? SecondsBetween(clock_->Now(), first_deadline) : gap;
        const int ready = clock_->WaitFor(fd_, POLLIN, wait);
        if (ready < 0) {
            Failed(ready);
            // Bytes already received go to the caller ahead of the error. If Failed closed the
            // line, the next call reports -EBADF.
            return got > 0 ? got : ready;
        }
        if (ready == 0) {
            break;
        }
        const ssize_t n = ::read(fd_, buffer + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // the other end went away
            const int result = n == 0 ? -EIO : ErrnoResult();
            if (n == 0) {
                Lose("hang-up");
            } else {
                Failed(result);
            }
            return got > 0 ? got : result;
        }
    }
    return got;
}

// count goes in as the buffer size and comes back as the number of bytes still waiting, not the
// number received. fd_ is tested again because ReceiveFrame may have closed the line.
int SerialLine::RecvData(unsigned char* buffer, int& count, int timeout) {
    const int got = ReceiveFrame(buffer, count, timeout);
    const int pending = fd_ >= 0 ? PendingTtyInput(fd_) : 0;
    count = got > 0 && pending > 0 ? pending : 0;
    return got;
}

// Unlike RecvData, length comes back as the number of bytes received, 0 on an error.
int SerialLine::RecvDataByLength(unsigned char* buffer, int& length, int timeout) {
    const int got = ReceiveFrame(buffer, length, timeout);
    length = got > 0 ? got : 0;
    return got;
}

int SerialLine::ClearBuffer() {
    return fd_ >= 0 ? FlushTtyInput(fd_) : -EBADF;
}

// Only notes the name, a null pointer as empty text; the open line is not touched.
int SerialLine::SelectDevice(const char* device_name) {
    selected_device_ = device_name != nullptr ? device_name : "";
    return 0;
}

} // namespace fieldlink_tools
