// The tools' serial line on a socat pty pair, with a raw peer on the other end.

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/await_bytes.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/fake_line_clock.h"
#include "tools/serial/serial_termios.h"

namespace fieldlink_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Exercises the line against a real terminal driver: SetUp joins two pty ends, opens the line on
// one and a plain descriptor on the other, and each test then plays the device through that
// descriptor. Tests that feed the line wait with AwaitBytes until the bytes have arrived before
// they receive or clear, so results don't hang on how fast the pty relays them. The two timing
// tests swap in a fake clock and compare the waits it recorded.
class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pair_.Start(error)) << error;
        ASSERT_TRUE(line_.Open(pair_.master_end(), fieldlink_tools::LinkSettings{}, error))
            << error;
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK
        // lets a read return at once when nothing is there.
        peer_ = open(pair_.station_end().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer_, 0);
        ASSERT_EQ(fieldlink_tools::ApplyTtySettings(peer_, fieldlink_tools::TtySettings{}), 0);
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT stopped SetUp early; peer_ is then still -1.
        if (peer_ >= 0) {
            close(peer_);
        }
        line_.Close();
    }

    void PeerWrite(const Bytes& bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    fieldlink_tools::TtySettings Tty() {
        fieldlink_tools::TtySettings settings;
        EXPECT_EQ(fieldlink_tools::ReadTtySettings(line_.fd(), settings), 0);
        return settings;
    }
    // A receive, with its result and the bytes it took.
    void Receive(int length, int timeout, int& result, Bytes& got) {
        got.assign(static_cast<size_t>(length), 0);
        // Goes in as the room in the buffer and comes back as the count taken, which trims got.
        int asked = length;
        result = line_.RecvDataByLength(got.data(), asked, timeout);
        got.resize(static_cast<size_t>(asked));
    }

    VirtualLine pair_;
    fieldlink_tools::SerialLine line_;
    int peer_ = -1;
};

TEST_F(SerialLineTest, EveryTableRateIsSetAndReadBack) {
    for (int baud = 0; baud < fieldlink_tools::kBaudRateCount; ++baud) {
        for (int stop = 0; stop < fieldlink_tools::kStopBitsCount; ++stop) {
            SCOPED_TRACE(fieldlink_tools::BaudRateAt(baud));
            // The arguments are table indexes, not line values: stop index 0 must read back as 1
            // stop bit, any other as 2.
            ASSERT_EQ(line_.SetCommParams(-1, stop, 0, baud, 1), 0);
            EXPECT_EQ(Tty().baud, fieldlink_tools::BaudRateAt(baud));
            EXPECT_EQ(Tty().stop_bits, stop == 0 ? 1 : 2);
            int s = -1, p = -1, b = -1, d = -1;
            char text[128] = {};
            ASSERT_EQ(line_.GetCommParams(text, sizeof text, &s, &p, &b, &d), 0);
            EXPECT_EQ(b, baud);
            EXPECT_EQ(s, stop);
            EXPECT_EQ(p, 0);
            EXPECT_EQ(d, 1);
            EXPECT_NE(std::string(text).find(pair_.master_end()), std::string::npos);
        }
    }
}

TEST_F(SerialLineTest, IndexesOutsideTheTablesAreRefused) {
    ASSERT_EQ(line_.SetCommParams(-1, 0, 0, 8, 1), 0);
    // Each row puts one index out of range and keeps the others valid, so a refusal can only come
    // from that one.
    for (const auto& bad : std::vector<std::vector<int>>{
             {3, 0, 8, 1}, {0, 5, 8, 1}, {0, 0, 16, 1}, {0, 0, -1, 1}, {0, 0, 8, 2}}) {
        EXPECT_LT(line_.SetCommParams(-1, bad[0], bad[1], bad[2], bad[3]), 0);
    }
    // Index 8 is 19200, and the refused calls must leave it set.
    EXPECT_EQ(Tty().baud, 19200);
}

TEST_F(SerialLineTest, ShortReplyReturnsOneGapAfterItsLastByte) {
    FakeLineClock clock;
    line_.SetClock(clock);
    PeerWrite({0x01, 0x83, 0x02, 0xC0, 0xF1});
    ASSERT_TRUE(AwaitBytes(line_.fd(), 5));
    int result = 0;
    Bytes got;
    Receive(25, 1000, result, got);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(got, (Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}));
    // the time-out for the first byte, then one quiet gap ends the frame
    const double gap = fieldlink_tools::SerialLine::kDefaultMinimumGapMs / 1000.0;
    // Waits are in seconds: the 1000 ms time-out shows as 1.0. The bytes were already there, so
    // that wait took no time and only the gap counts as elapsed.
    EXPECT_EQ(clock.waits, (std::vector<double>{1.0, gap}));
    EXPECT_NEAR(clock.ElapsedMs(), gap * 1000.0, 1e-6);
}

TEST_F(SerialLineTest, SilenceLastsTheTimeOut) {
    FakeLineClock clock;
    line_.SetClock(clock);
    int result = -1;
    Bytes got;
    Receive(8, 120, result, got);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(got.empty());
    // One wait only: without a first byte there is no gap to time.
    EXPECT_EQ(clock.waits, (std::vector<double>{0.120}));
    EXPECT_NEAR(clock.ElapsedMs(), 120.0, 1e-6);
}

TEST_F(SerialLineTest, ReceiveTakesNoMoreThanAskedAndRecvDataReportsTheRest) {
    PeerWrite({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(AwaitBytes(line_.fd(), 12));
    int result = 0;
    Bytes got;
    Receive(8, 500, result, got);
    EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    unsigned char rest[8] = {};
    int count = 2;
    EXPECT_EQ(line_.RecvData(rest, count, 500), 2);
    EXPECT_EQ(count, 2); // two more are waiting
    // count came back as the 2 bytes still waiting and now serves as the length asked for.
    EXPECT_EQ(line_.RecvData(rest + 2, count, 0), 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Bytes(rest, rest + 4), (Bytes{9, 10, 11, 12}));
}

TEST_F(SerialLineTest, ClearBufferDropsWhatWaits) {
    PeerWrite({0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(AwaitBytes(line_.fd(), 3));
    EXPECT_EQ(line_.ClearBuffer(), 0);
    int result = -1;
    Bytes got;
    Receive(3, 50, result, got);
    EXPECT_EQ(result, 0);
}

TEST_F(SerialLineTest, SendWritesEverything) {
    const Bytes frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    int length = static_cast<int>(frame.size());
    EXPECT_EQ(line_.SendData(frame.data(), length, 100), 8);
    EXPECT_EQ(length, 8);
    ASSERT_TRUE(AwaitBytes(peer_, 8));
    // Twice the frame's size, so that surplus bytes would show in the count read.
    Bytes received(16, 0);
    EXPECT_EQ(read(peer_, received.data(), received.size()), 8);
    received.resize(8);
    EXPECT_EQ(received, frame);
}

} // namespace
} // namespace fieldlink_e2e
