// A lost serial line and its return, on a pseudo terminal reached through a
// link that goes and comes back: the back-off between tries is read from the
// recovery's own schedule at given instants, so no case waits for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "tools/serial/line_recovery.h"
#include "tools/serial/pty_pair.h"

namespace {

using fieldlink_tools::LineRecovery;
using Clock = LineRecovery::Clock;

Clock::time_point At(Clock::time_point start, double seconds) {
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

class LineRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/fieldlink-recovery.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        link_ = folder_ + "/ttyUSB";
        std::string error;
        ASSERT_TRUE(pair_->Open(link_, error)) << error;
        ASSERT_TRUE(line_.Open(link_, fieldlink_tools::LinkSettings{}, error)) << error;
        ASSERT_GT(readlink(link_.c_str(), target_, sizeof target_ - 1), 0);
    }
    void TearDown() override {
        line_.Close();
        unlink(link_.c_str());
        rmdir(folder_.c_str());
    }
    void Unplug() { ASSERT_EQ(unlink(link_.c_str()), 0); }
    void Replug() { ASSERT_EQ(symlink(target_, link_.c_str()), 0); }

    std::string folder_;
    std::string link_;
    char target_[256] = {};
    std::unique_ptr<fieldlink_tools::PtyPair> pair_ = std::make_unique<fieldlink_tools::PtyPair>();
    fieldlink_tools::SerialLine line_;
};

TEST_F(LineRecoveryTest, ReportsOnceBacksOffDoublingToFiveSecondsAndComesBack) {
    LineRecovery recovery(line_);
    const auto start = Clock::now();
    EXPECT_EQ(recovery.Check(start), "");
    Unplug();
    EXPECT_EQ(recovery.Check(start), "line lost: " + link_ + " is gone");
    EXPECT_TRUE(recovery.down());
    EXPECT_LT(line_.fd(), 0) << "a lost line keeps no descriptor";
    // tries at 0.5, 1.5, 3.5, 7.5, 12.5 and 17.5 s: the wait doubles up to 5 s
    const struct {
        double now;
        int wait_ms; // before the next try, seen just after this instant
    } schedule[] = {{0.0, 500}, {0.5, 1000}, {1.5, 2000}, {3.5, 4000}, {7.5, 5000}, {12.5, 5000}};
    for (const auto& step : schedule) {
        SCOPED_TRACE(step.now);
        EXPECT_EQ(recovery.Check(At(start, step.now)), "") << "reported once, tried quietly";
        EXPECT_EQ(recovery.WaitMs(0, At(start, step.now)), step.wait_ms);
        EXPECT_EQ(recovery.WaitMs(8000, At(start, step.now)), 8000) << "never shorter";
        EXPECT_TRUE(recovery.down());
    }
    // a fraction of a millisecond before a try still waits, rather than spinning
    EXPECT_EQ(recovery.Check(At(start, 17.4996)), "");
    EXPECT_EQ(recovery.WaitMs(0, At(start, 17.4996)), 1);
    EXPECT_FALSE(recovery.NodeBack());
    Replug();
    // the node is back: tried at once, not at the end of the 5 s wait
    EXPECT_TRUE(recovery.NodeBack());
    EXPECT_EQ(recovery.Check(At(start, 13.0)), "line back after 13.0 s");
    EXPECT_FALSE(recovery.down());
    EXPECT_GE(line_.fd(), 0);
    EXPECT_EQ(recovery.WaitMs(250, At(start, 13.0)), 250);
    // a second loss is reported again and starts from 0.5 s
    line_.Lose("hang-up");
    EXPECT_EQ(recovery.Check(At(start, 20.0)), "line lost: hang-up");
    EXPECT_EQ(recovery.WaitMs(0, At(start, 20.0)), 500);
    EXPECT_EQ(recovery.Check(At(start, 20.5)), "line back after 0.5 s");
    EXPECT_EQ(recovery.losses(), 2);
}

// A poll loop whose calls succeed has its node looked at once per interval
// only; a failed call has it looked at at once.
TEST_F(LineRecoveryTest, TheNodeIsLookedAtAfterAFailedCallOrOncePerInterval) {
    const double interval = LineRecovery::kNodeLookSeconds;
    const struct {
        const char* name;
        double seen_at;    // the first Check after the unplug
        bool calls_failed; // at that Check
        bool lost;
    } cases[] = {{"calls answer, before the next look", 0.5 * interval, false, false},
                 {"calls answer, at the next look", interval, false, true},
                 {"a call failed", 0.1 * interval, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineRecovery recovery(line_);
        const auto start = Clock::now();
        EXPECT_EQ(recovery.Check(start, false), "");
        Unplug();
        EXPECT_EQ(recovery.Check(At(start, c.seen_at), c.calls_failed),
                  c.lost ? "line lost: " + link_ + " is gone" : "");
        EXPECT_EQ(recovery.down(), c.lost);
        Replug();
        std::string error;
        if (c.lost) {
            ASSERT_TRUE(line_.Reopen(error)) << error;
        }
    }
}

TEST_F(LineRecoveryTest, AHungUpTerminalIsLostAtItsFirstReceive) {
    LineRecovery recovery(line_);
    pair_.reset(); // the adapter goes: its terminal hangs up
    unsigned char reply[8];
    int length = sizeof reply;
    EXPECT_LT(line_.RecvDataByLength(reply, length, 100), 0);
    EXPECT_TRUE(line_.lost());
    const std::string news = recovery.Check(Clock::now());
    EXPECT_EQ(news.rfind("line lost: ", 0), 0u) << news;
    unsigned char request[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    length = sizeof request;
    EXPECT_LT(line_.SendData(request, length, 100), 0) << "nothing is sent on a lost line";
}

} // namespace
