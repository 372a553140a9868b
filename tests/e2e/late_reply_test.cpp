// Replies that come after the time-out, from the station simulator over a
// pty: a late reply never lands in another block's channels.

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

namespace fieldlink_e2e {
namespace {

// A delayed reply misses its time-out by half a time-out and comes while the
// next call is still waiting for the line to be quiet: half a time-out of
// room on either side for a simulator or driver that waits for the CPU.
constexpr int kTimeoutMs = 1000;
constexpr int kLateMs = kTimeoutMs * 3 / 2;
constexpr int kNoReply = 1004;
// three blocks of two registers; no two fit one request of 60 registers
constexpr int kBlockStarts[] = {0, 60, 120};

uint16_t Held(int address) {
    return static_cast<uint16_t>(1000 + address);
}

class LateReplies : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        StationTables station;
        for (int start : kBlockStarts) {
            for (int address = start; address < start + 2; ++address) {
                station.holding[static_cast<size_t>(address)] = Held(address);
            }
        }
        LoadStation(station);
        DeviceBuilder device;
        device.Set("timeout", kTimeoutMs);
        for (int start : kBlockStarts) {
            addresses_.push_back(start);
            addresses_.push_back(start + 1);
            device.Add("HR", start, "WUB");
            device.Add("HR", start + 1, "WUB");
        }
        StartDevice(device.json());
    }

    void DelayReplies(int ms) {
        fieldlink_sim::Faults faults;
        faults.delay_ms = ms;
        SetFaults(faults);
    }

    std::vector<int> addresses_; // of each channel
};

TEST_F(LateReplies, EveryReplyLateFailsEveryCallAndStoresNothing) {
    DelayReplies(kLateMs);
    monitor_->ResetCounters();
    for (int call = 0; call < 4; ++call) {
        EXPECT_EQ(session_.Collect(), kNoReply) << "call " << call;
    }
    EXPECT_EQ(monitor_->requests(), 4);
    for (size_t channel = 0; channel < addresses_.size(); ++channel) {
        EXPECT_EQ(Channel(static_cast<int>(channel)).stores, 0) << "channel " << channel;
    }
}

TEST_F(LateReplies, AfterOneLateReplyEveryBlockStoresItsOwnValues) {
    DelayReplies(kLateMs);
    ASSERT_EQ(session_.Collect(), kNoReply);
    SetFaults({}); // the reply already on its way stays late
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(session_.Collect(), 0) << "call " << call;
    }
    for (size_t channel = 0; channel < addresses_.size(); ++channel) {
        EXPECT_EQ(Channel(static_cast<int>(channel)).integer, Held(addresses_[channel]))
            << "channel " << channel;
    }
}

} // namespace
} // namespace fieldlink_e2e
