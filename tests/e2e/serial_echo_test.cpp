// The serial line's echo check and the monitor's view of echoes and broken
// frames, on a socat pty pair whose far end has written what comes back
// before the line sends: the line's clock is a fake one, so no case waits.

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/await_bytes.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/fake_line_clock.h"
#include "tools/serial/line_monitor.h"
#include "tools/serial/serial_termios.h"

namespace fieldlink_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Asks station 1 for two registers from address 0; the reply carries 0x04B0 and 0xFFD8. Both
// frames begin 01 03 and first differ at the third byte, which the case of a reply without an echo
// relies on.
const Bytes kRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
const Bytes kReply = {0x01, 0x03, 0x04, 0x04, 0xB0, 0xFF, 0xD8, 0x4A, 0x9D};

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// XOR with a non-zero constant is sure to change the byte. The index counts from 0 and must lie
// inside the frame.
Bytes Flipped(Bytes bytes, size_t at) {
    bytes[at] ^= 0x5A;
    return bytes;
}

// The line under test holds one end of the pty pair and peer_ the other. A test queues the
// returning bytes with Returns, then sends and receives through the line or a monitor around it,
// and at last reads at peer_ what was sent.
class SerialEchoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pair_.Start(error)) << error;
        ASSERT_TRUE(line_.Open(pair_.master_end(), fieldlink_tools::LinkSettings{}, error))
            << error;
        // Non-blocking, so that a read at the far end fails at once rather than hangs when nothing
        // has arrived; O_NOCTTY keeps the pty from becoming the controlling terminal of the test.
        peer_ = open(pair_.station_end().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer_, 0);
        ASSERT_EQ(fieldlink_tools::ApplyTtySettings(peer_, fieldlink_tools::TtySettings{}), 0);
        line_.SetClock(clock_);
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp gave up early, and then peer_ may still be
        // -1.
        if (peer_ >= 0) {
            close(peer_);
        }
        line_.Close();
    }

    // What comes back, waiting at the line before it sends.
    void Returns(const Bytes& bytes) {
        if (bytes.empty()) {
            return;
        }
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The bytes need real time to cross the pty, while the line's clock is a fake one. Without
        // this wait the line could run into its time-out before they are there.
        ASSERT_TRUE(AwaitBytes(line_.fd(), static_cast<int>(bytes.size())));
    }
    // Takes the interface, so that the same helper drives the bare line and a monitor around it.
    int Send(ICommunication& channel) {
        int length = static_cast<int>(kRequest.size());
        return channel.SendData(kRequest.data(), length, 100);
    }
    Bytes Receive(ICommunication& channel, int length) {
        Bytes got(static_cast<size_t>(length), 0);
        const int result = channel.RecvDataByLength(got.data(), length, 100);
        // Cuts the buffer to what arrived; an error or a time-out gives an empty result.
        got.resize(static_cast<size_t>(result > 0 ? result : 0));
        return got;
    }

    // Declared before line_, and so destroyed after it.
    VirtualLine pair_;
    fieldlink_tools::SerialLine line_;
    FakeLineClock clock_;
    int peer_ = -1;
};

TEST_F(SerialEchoTest, TheDriverSeesTheReplyAloneAndNeverAfterAWrongEcho) {
    struct Case {
        const char* what;
        Bytes returned;
        int result;
        std::string fault;
        Bytes reply; // what a receive then gets
    };
    // The fault texts count bytes from 1, so the byte flipped at index 3 is reported as byte 4.
    const std::vector<Case> cases = {
        {"whole echo", Joined(kRequest, kReply), 8, "", kReply},
        {"collision",
         Joined(Flipped(kRequest, 3), kReply),
         -ECOMM,
         "the echo differs from what was sent at byte 4 of 8",
         {}},
        {"collision in the CRC",
         Joined(Flipped(kRequest, 7), kReply),
         -ECOMM,
         "the echo differs from what was sent at byte 8 of 8",
         {}},
        {"broken off",
         Bytes(kRequest.begin(), kRequest.begin() + 5),
         -ECOMM,
         "the echo broke off after 5 of 8 bytes",
         {}},
        {"no echo at all", {}, -ENODATA, "no echo within 100 ms", {}},
        {"a reply and no echo",
         kReply,
         -ECOMM,
         "the echo differs from what was sent at byte 3 of 8",
         {}},
    };
    line_.SetEcho(true);
    // The line is not reset between cases, so its fault counter is compared with a running total.
    long faults = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Returns(c.returned);
        EXPECT_EQ(Send(line_), c.result);
        faults += c.result < 0 ? 1 : 0;
        EXPECT_EQ(line_.echo_faults(), faults);
        EXPECT_EQ(line_.TakeEchoFaultNews(), c.result < 0);
        // The news is handed out once: a second call right after the first must find nothing, even
        // after a fault.
        EXPECT_FALSE(line_.TakeEchoFaultNews());
        if (c.result < 0) {
            EXPECT_EQ(line_.echo_fault(), c.fault);
        }
        // After a bad echo nothing may be left to read. In the collision case 17 bytes came back,
        // and the 9 of the reply must be gone along with the echo.
        EXPECT_EQ(Receive(line_, 9), c.reply);
        EXPECT_FALSE(line_.lost()); // a collision is no lost line
        // what the peer heard is the request, whatever came back
        ASSERT_TRUE(AwaitBytes(peer_, 8));
        // Twice the size of the request, so that surplus bytes would show in the count. The read
        // also empties the far end for the next case.
        Bytes heard(16, 0);
        EXPECT_EQ(read(peer_, heard.data(), heard.size()), 8);
    }
    EXPECT_EQ(line_.echoes(), 1);
}

// The line's echo check is not switched on here, so the echo reaches the monitor as received data,
// and the monitor has to compare it with the last request.
TEST_F(SerialEchoTest, WithoutEchoTheMonitorTellsAnEchoFromAReply) {
    struct Case {
        const char* what;
        Bytes returned;
        int asked;
        long echoes;
    };
    // Asking for 9 bytes gets the 8 of the echo and one of the reply, which still counts as an
    // echo, as does a request cut to 7 bytes. The last case shares its first four bytes with the
    // request and differs at the fifth, so it does not count.
    const std::vector<Case> cases = {
        {"echo and reply", Joined(kRequest, kReply), 9, 1},
        {"echo cut to the length asked", kRequest, 7, 1},
        {"the reply", kReply, 9, 0},
        {"an exception reply", {0x01, 0x83, 0x02, 0xC0, 0xF1}, 9, 0},
        {"the same station and function, then other bytes",
         {0x01, 0x03, 0x00, 0x00, 0x09, 0x09},
         9,
         0},
    };
    fieldlink_tools::LineMonitor monitor(line_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        monitor.ResetCounters();
        Returns(c.returned);
        ASSERT_EQ(Send(monitor), 8);
        EXPECT_FALSE(Receive(monitor, c.asked).empty());
        EXPECT_EQ(monitor.echoes(), c.echoes);
        // The first case leaves 8 of its 17 bytes unread and the second one byte; they would
        // otherwise run into the bytes returned next.
        line_.ClearBuffer();
        // only the first receive after a send can be its echo
        Returns(kRequest);
        EXPECT_EQ(Receive(monitor, 9), kRequest);
        EXPECT_EQ(monitor.echoes(), c.echoes);
        ASSERT_TRUE(AwaitBytes(peer_, 8));
        Bytes heard(16, 0);
        EXPECT_EQ(read(peer_, heard.data(), heard.size()), 8);
    }
}

// A break takes two receives to recognise: the first ends short, and the second brings bytes with
// no send in between.
TEST_F(SerialEchoTest, TheRestOfAShortReplyWithNoSendBetweenIsABrokenFrame) {
    fieldlink_tools::LineMonitor monitor(line_);
    const Bytes head(kReply.begin(), kReply.begin() + 3);
    const Bytes rest(kReply.begin() + 3, kReply.end());
    Returns(head);
    ASSERT_EQ(Send(monitor), 8);
    EXPECT_EQ(Receive(monitor, 9), head);
    // Three of nine bytes make the receive short, but not yet broken: whether it was a pause
    // inside a frame shows only at the next receive or send.
    EXPECT_TRUE(monitor.ended_short());
    EXPECT_EQ(monitor.broken_frames(), 0);
    Returns(rest);
    // Asks for far more than the six bytes left; what counts is that bytes follow the short
    // receive directly.
    EXPECT_EQ(Receive(monitor, 256), rest);
    EXPECT_EQ(monitor.broken_frames(), 1);

    // a short reply followed by a send is an ending, not a pause: an
    // exception reply, then the next exchange
    monitor.ResetCounters();
    Returns({0x01, 0x83, 0x02, 0xC0, 0xF1});
    ASSERT_EQ(Send(monitor), 8);
    EXPECT_EQ(Receive(monitor, 9).size(), 5U);
    Returns(kReply);
    ASSERT_EQ(Send(monitor), 8);
    EXPECT_EQ(Receive(monitor, 9), kReply);
    // nor is a late reply after a silence
    ASSERT_EQ(Send(monitor), 8);
    // A receive that got nothing has no beginning of a frame to continue, so the reply that
    // follows is whole and late, not the rest of a broken one.
    EXPECT_TRUE(Receive(monitor, 9).empty());
    Returns(kReply);
    EXPECT_EQ(Receive(monitor, 9), kReply);
    EXPECT_EQ(monitor.broken_frames(), 0);
}

} // namespace
} // namespace fieldlink_e2e
