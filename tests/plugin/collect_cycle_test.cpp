/*
 * Exercises the order in which repeated Collect calls visit the blocks, and what a failure does to
 * that order. The driver keeps the index of the next block between calls: a successful read moves
 * it on and wraps at the end, while a first failure leaves it where it is for a retry. The fixture
 * plans three distant blocks, and Requests() turns the traffic since its last call into start
 * addresses, so it must be called to clear earlier traffic before a later check.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using OrvaDrivers::kCodeU16;
using OrvaDrivers::kResultDone;
using OrvaDrivers::kResultNotReady;

// Three channels at 0, 50 and 100 in three blocks (max block 10).
class Cycle : public ::testing::Test {
protected:
    // The registers hold address + 1, that is 1, 51 and 101, so a value of 51 identifies the block
    // at 50. The station gets a pointer to the dead set, which lets a test silence an address
    // after the driver has started.
    void SetUp() override {
        device.areas.push_back(SimpleArea("HR", 3, 16, 9, 10));
        for (int address : {0, 50, 100}) {
            device.channels.push_back(MakeChannel(0, address, kCodeU16));
            station.holding[static_cast<size_t>(address)] = static_cast<uint16_t>(address + 1);
        }
        AnswerLikeStation(line, station, &dead);
        rig.Start(device, line);
        ASSERT_EQ(rig.driver->GetBlocks().size(), 3u);
    }

    // Start addresses of the requests sent since the last call.
    std::vector<int> Requests() {
        std::vector<int> starts;
        for (size_t i = seen; i < line.Sent().size(); ++i) {
            starts.push_back(RequestStart(line.Sent()[i]));
        }
        // Moving the mark makes a call with an unused result a way to discard old traffic.
        seen = line.Sent().size();
        return starts;
    }

    BlobDevice device;
    MemoryStation station{1};
    FakeSerial line;
    std::set<int> dead;
    // Declared after the line, the station and the dead set, so it is destroyed before them.
    Rig rig;
    size_t seen = 0;
};

TEST_F(Cycle, ReadsOneBlockPerCallInTurn) {
    for (int round = 0; round < 2; ++round) {
        for (int expected : {0, 50, 100}) {
            ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
            EXPECT_EQ(Requests(), std::vector<int>{expected});
        }
    }
    EXPECT_EQ(rig.db.Channel(1)->integer, 51);
    EXPECT_EQ(line.last_device, "dev");
}

// A reference of 2 does not count as referenced: {0, 2, 1} passes over the block at 50 and reads
// the one at 100.
TEST_F(Cycle, SkipsBlocksWithoutAReferencedChannel) {
    // only the last block referenced: read it and wrap to 0
    ASSERT_EQ(rig.Collect({0, 2, 1}), kResultDone);
    EXPECT_EQ(Requests(), std::vector<int>{100});
    EXPECT_EQ(rig.driver->GetNextBlock(), 0);
    ASSERT_EQ(rig.Collect({0, 1, 0}), kResultDone);
    EXPECT_EQ(Requests(), std::vector<int>{50});
    EXPECT_EQ(rig.driver->GetNextBlock(), 2);
}

// The device is still selected once on the line, although no request follows and the next block
// stays at 0.
TEST_F(Cycle, NothingReferencedSendsNothing) {
    const int selects = line.select_calls;
    ASSERT_EQ(rig.Collect(rig.References(0)), kResultDone);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(line.select_calls, selects + 1);
    EXPECT_EQ(rig.driver->GetNextBlock(), 0);
    EXPECT_EQ(rig.db.channel_store_calls(), 0);
}

TEST_F(Cycle, FailedReadIsReportedAndTriedAgain) {
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone); // block 0
    Requests();
    line.QueueSendFailure();
    EXPECT_EQ(rig.Collect(rig.References()), 1006);
    // The index still points at the block that failed, so the next call asks for address 50 again.
    EXPECT_EQ(rig.driver->GetNextBlock(), 1);
    EXPECT_EQ(rig.db.Channel(1)->stores, 0);
    Requests();
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(Requests(), std::vector<int>{50});
    EXPECT_EQ(rig.db.Channel(1)->integer, 51);
}

TEST_F(Cycle, SilentStationGives1004) {
    dead = {0};
    EXPECT_EQ(rig.Collect(rig.References()), 1004);
    EXPECT_EQ(rig.db.channel_store_calls(), 0);
}

// The block at 0 is tried twice, then the turn passes to 50 and 100, and the same four calls
// repeat. One dead block thus costs two calls a round, and the other two are each stored twice in
// eight calls.
TEST_F(Cycle, DeadBlockGetsOneRetryThenYieldsItsTurn) {
    dead = {0};
    const int expected_results[] = {1004, 1004, 0, 0, 1004, 1004, 0, 0};
    const int expected_starts[] = {0, 0, 50, 100, 0, 0, 50, 100};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.Collect(rig.References()), expected_results[i]) << "call " << i;
        EXPECT_EQ(Requests(), std::vector<int>{expected_starts[i]}) << "call " << i;
    }
    EXPECT_EQ(rig.db.Channel(0)->stores, 0);
    EXPECT_EQ(rig.db.Channel(1)->stores, 2);
    EXPECT_EQ(rig.db.Channel(2)->stores, 2);
}

TEST_F(Cycle, MissingPartsOrWrongCountAreRefused) {
    std::vector<int> short_list(2, 1);
    EXPECT_EQ(rig.Collect(short_list), kResultNotReady);
    // The count of 3 is right here, so the null list alone causes the refusal.
    EXPECT_EQ(rig.driver->CollectDevData(nullptr, 3), kResultNotReady);
    EXPECT_TRUE(Requests().empty());
}

} // namespace
} // namespace plugin_test
