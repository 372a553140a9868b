/*
 * Tests how a driver gets from a blob to planned blocks, and how it refuses work when a part is
 * absent or an address is bad. Blocks appear once configuration, line and references are all
 * present, whether the references come before or after the line. Cleanup takes away the adapter
 * too, so a new one is needed before the next InitDevice. The AddressChange tests share a fixture
 * in which a refused move puts the channel into a set, and while that set has an entry the driver
 * neither collects nor writes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "blocks/block_analyzer.h"
#include "coder/datafmt.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using OrvaDrivers::kCodeBitOfBitArea;
using OrvaDrivers::kCodeU16;
using OrvaDrivers::kCodeU32;
using OrvaDrivers::kResultDone;
using OrvaDrivers::kResultNoDatabase;
using OrvaDrivers::kResultNotReady;

// Holding registers 0..199 in one range, 200..399 in another; max block 10,
// so channels 0, 50 and 100 end up in three blocks.
BlobDevice ThreeBlockDevice() {
    BlobDevice device;
    testbed::BlobArea area = SimpleArea("HR", 3, 16, 9, 10);
    area.ranges = {testbed::MakeRange(0, 199, 0, 199), testbed::MakeRange(200, 399, 200, 399)};
    device.areas.push_back(area);
    for (int address : {0, 50, 100}) {
        device.channels.push_back(MakeChannel(0, address, kCodeU16));
    }
    return device;
}

TEST(SetUp, FreshDriverCollectsNothingAndWritesNothing) {
    Rig rig;
    int value = 1;
    // Collecting without any configuration counts as done, whereas a write is refused as not
    // ready.
    EXPECT_EQ(rig.driver->CollectDevData(nullptr, 0), kResultDone);
    EXPECT_EQ(rig.driver->WriteChannel(0, DT_INT, &value), kResultNotReady);
    EXPECT_EQ(rig.driver->GetNextBlock(), 0);
}

TEST(SetUp, ReferencesBeforeInitAreStoredWithoutPlanning) {
    Rig rig;
    EXPECT_EQ(rig.driver->ChannelRefChange(nullptr, 0), kResultDone);
    const int none[1] = {0};
    EXPECT_EQ(rig.driver->ChannelRefChange(none, 0), kResultDone);
    EXPECT_TRUE(rig.driver->GetBlocks().empty());
}

TEST(SetUp, ReferencesBeforeTheLineArePlannedWhenItArrives) {
    Rig rig;
    FakeSerial line;
    ASSERT_EQ(rig.Init(ThreeBlockDevice()), kResultDone);
    EXPECT_TRUE(rig.driver->GetBlocks().empty()); // InitDevice plans nothing

    // The flags are kept in the channels even though nothing can be planned yet; the line's
    // arrival then plans from them, giving two blocks for channels 0 and 2.
    EXPECT_EQ(rig.ChangeReferences({1, 0, 1}), kResultDone);
    EXPECT_EQ(rig.driver->GetChannels()[1].referenced, 0);
    EXPECT_TRUE(rig.driver->GetBlocks().empty()); // the analyzer has no map yet

    EXPECT_EQ(rig.driver->UpdataCommunication(&line), kResultDone);
    EXPECT_EQ(rig.driver->GetBlocks().size(), 2u);

    EXPECT_EQ(rig.ChangeReferences({1, 1, 1}), kResultDone);
    EXPECT_EQ(rig.driver->GetBlocks().size(), 3u);
}

TEST(SetUp, ReferenceCountMismatchChangesNothing) {
    Rig rig;
    FakeSerial line;
    rig.Start(ThreeBlockDevice(), line);
    // Two flags for three channels are ignored as a whole, and the result is still kResultDone, so
    // a caller cannot detect the mismatch from it.
    EXPECT_EQ(rig.ChangeReferences({0, 0}), kResultDone);
    EXPECT_EQ(rig.driver->GetChannels()[0].referenced, 1);
    EXPECT_EQ(rig.driver->GetBlocks().size(), 3u);
}

TEST(SetUp, OneByteTimeAndReplyDelayFollowTheLine) {
    BlobDevice device = ThreeBlockDevice();
    device.property.reply_delay = 4;
    Rig rig;
    FakeSerial line;
    line.baud_rate = 6; // 9600
    line.data_bits = 1; // 8
    line.stop_bits = 0; // 1
    ASSERT_EQ(rig.Init(device), kResultDone);
    ASSERT_EQ(rig.driver->UpdataCommunication(&line), kResultDone);
    // One byte counts as 8 data bits plus 1 stop bit, so 9 / 9600 s = 937.5 us, and a delay of 4
    // byte times is 3750 us.
    EXPECT_FLOAT_EQ(rig.driver->GetProperty().reply_delay_us, 3750.0f);
    ASSERT_NE(rig.driver->GetAnalyzer(), nullptr);
    EXPECT_FLOAT_EQ(rig.driver->GetAnalyzer()->GetOneByteTime(), 9.0f / 9600.0f);

    // 1.5 stop bits count as 1; a failing query keeps the last values
    line.stop_bits = 1;
    line.baud_rate = 12; // 115200
    ASSERT_EQ(rig.driver->UpdataCommunication(&line), kResultDone);
    // At the higher rate four byte times are 312.5 us.
    EXPECT_FLOAT_EQ(rig.driver->GetProperty().reply_delay_us, 4 * 9.0f / 115200.0f * 1e6f);
    line.fail_get = true;
    // Had this rate been read, the delay would return to 3750 us; the failed query must leave
    // 312.5 us in place, and the call still reports success.
    line.baud_rate = 6;
    ASSERT_EQ(rig.driver->UpdataCommunication(&line), kResultDone);
    EXPECT_FLOAT_EQ(rig.driver->GetProperty().reply_delay_us, 4 * 9.0f / 115200.0f * 1e6f);
}

TEST(SetUp, CleanupDropsPartsAndTheAdapter) {
    Rig rig;
    FakeSerial line;
    rig.Start(ThreeBlockDevice(), line);
    ASSERT_EQ(rig.driver->CleanupDevice(), kResultDone);
    EXPECT_TRUE(rig.driver->GetChannels().empty());
    EXPECT_TRUE(rig.driver->GetBlocks().empty());
    EXPECT_EQ(rig.driver->GetRtdb(), nullptr);
    // The adapter went with the cleanup, so the same blob that worked before is now refused until
    // SetRtdb is called again.
    EXPECT_EQ(rig.Init(ThreeBlockDevice()), kResultNoDatabase);
    int value = 1;
    EXPECT_EQ(rig.driver->WriteChannel(0, DT_INT, &value), kResultNotReady);
    // A line may still be attached after cleanup, but nothing goes out on it.
    EXPECT_EQ(rig.driver->UpdataCommunication(&line), kResultDone);
    EXPECT_EQ(line.Sent().size(), 0u);
}

TEST(SetUp, GetDataLenCountsBytesFromTheFirstUnit) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("CO", 1, 15, 0));
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    Rig rig;
    ASSERT_EQ(rig.Init(device), kResultDone);
    struct Case {
        int area, from, to, bytes;
    };
    // The unit at `to` is not counted. Coils divide the distance by 8 and round down, so 17 gives
    // 2 and 7 gives 0, while -17 gives -3 rather than -2. Registers take two bytes each, 17 * 2 =
    // 34.
    const Case cases[] = {
        {0, 100, 117, 2}, {1, 100, 117, 34}, {0, 117, 100, -3},
        {0, 100, 107, 0}, {0, 100, 108, 1},  {5, 100, 117, 34}, // no such area: registers
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.driver->GetDataLen(c.area, c.from, c.to), c.bytes)
            << c.area << " " << c.from << " " << c.to;
    }
}

TEST(SetUp, GetFunByFormatNamesTheSixOrders) {
    const OrvaDrivers::Manipulator expected[] = {
        OrvaDrivers::format12,
        OrvaDrivers::format21,
        OrvaDrivers::format1234,
        OrvaDrivers::format2143,
        OrvaDrivers::format3412,
        OrvaDrivers::format4321,
        nullptr,
        nullptr,
    };
    // Formats 0 and 1 order two bytes and 2 to 5 order four. Any other tested number gives a null
    // pointer, so a caller must check before using the result.
    const int formats[] = {0, 1, 2, 3, 4, 5, 6, -1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Driver::GetFunByFormat(formats[i]), expected[i]) << formats[i];
    }
}

// Area 0: registers 0..99 and 200..299 in two ranges, rules only for 0..299.
// Channel 0: 16-bit at 10; channel 1: 32-bit at 98 (crosses 99 when moved by 1);
// channel 2: in an area the map does not have.
class AddressChange : public ::testing::Test {
protected:
    void SetUp() override {
        BlobDevice device;
        testbed::BlobArea area = SimpleArea("HR", 3, 16, 9);
        area.ranges = {testbed::MakeRange(0, 99, 0, 99), testbed::MakeRange(200, 299, 200, 299)};
        // The rule also spans 100..199, which no range holds. An address there can be translated
        // but not read, which keeps that refusal apart from the one for an address without a rule.
        area.rules = {testbed::MakeRule(0, 299, 1.0, 0, 0, 9)};
        device.areas.push_back(area);
        device.channels.push_back(MakeChannel(0, 10, kCodeU16));
        // A 32-bit value at 97 fills 97..98, so offset 2 is the first that pushes it past register
        // 99.
        device.channels.push_back(MakeChannel(0, 97, kCodeU32));
        device.channels.push_back(MakeChannel(4, 10, kCodeU16));
        rig.Start(device, line);
    }

    // Holds the indexes of channels whose last move was refused.
    const std::set<int32_t>& Gate() const { return rig.driver->GetInvalidChannels(); }

    Rig rig;
    FakeSerial line;
};

TEST_F(AddressChange, MovesFromTheBaseAddress) {
    EXPECT_EQ(rig.driver->SetChannelAddress(0, 5), kResultDone);
    // Offsets do not add up: after 5, an offset of 7 gives 10 + 7 = 17, not 22, and 0 restores the
    // base.
    EXPECT_EQ(rig.driver->SetChannelAddress(0, 7), kResultDone);
    EXPECT_EQ(rig.driver->GetChannels()[0].address, 17);
    EXPECT_EQ(rig.driver->GetChannels()[0].physical_address, 17);
    EXPECT_EQ(rig.driver->SetChannelAddress(0, 0), kResultDone);
    EXPECT_EQ(rig.driver->GetChannels()[0].address, 10);
    EXPECT_TRUE(Gate().empty());
}

TEST_F(AddressChange, RefusedMovesCloseTheGateUntilAccepted) {
    struct Case {
        int channel, offset, result;
        bool in_gate;
    };
    // The rows run in order on one driver and build on each other. Channel 0 joins the set while
    // channel 1 is still in it, and its return to the base removes only its own entry.
    const Case cases[] = {
        {1, 2, kResultNotReady, true},   // 99..100 lie in two ranges
        {1, 2, kResultNotReady, true},   // again: still one entry
        {0, 500, kResultNotReady, true}, // 510: no rule translates it
        {0, 150, kResultNotReady, true}, // 160: no range holds it
        {0, 0, kResultDone, false},      // channel 0 back at its base
        {1, 3, kResultNotReady, true},   // 100: no range holds it
        {1, 0, kResultDone, false},      // 97..98: accepted
    };
    for (const Case& c : cases) {
        // Read before the move, because a refused one must leave the channel where it was.
        const int32_t before = rig.driver->GetChannels()[static_cast<size_t>(c.channel)].address;
        EXPECT_EQ(rig.driver->SetChannelAddress(c.channel, c.offset), c.result)
            << c.channel << "+" << c.offset;
        EXPECT_EQ(Gate().count(c.channel) == 1, c.in_gate) << c.channel << "+" << c.offset;
        if (c.result != kResultDone) {
            EXPECT_EQ(rig.driver->GetChannels()[static_cast<size_t>(c.channel)].address, before);
        }
    }
    // Each refused channel has since had an accepted move, so no entry may remain.
    EXPECT_EQ(Gate().size(), 0u);
}

TEST_F(AddressChange, GateRefusesCollectionWritesAndCommands) {
    ASSERT_EQ(rig.driver->SetChannelAddress(1, 2), kResultNotReady);
    ASSERT_EQ(Gate().size(), 1u);
    const size_t sent = line.Sent().size();
    int value = 3;
    EXPECT_EQ(rig.Collect(rig.References()), kResultNotReady);
    // Channel 0 was never moved, yet its write is refused: a single entry, here for channel 1,
    // blocks the whole driver.
    EXPECT_EQ(rig.driver->WriteChannel(0, DT_INT, &value), kResultNotReady);
    // The refusal comes before any traffic, so no request is sent and the line is not even
    // selected.
    EXPECT_EQ(line.Sent().size(), sent);
    EXPECT_EQ(line.select_calls, 0);
}

TEST_F(AddressChange, BadRequestsStayOutOfTheGate) {
    for (int channel : {-1, 3, 2}) { // 2 names an area the map does not have
        // Indexes -1 and 3 lie outside the three channels. The result is the same as for a refused
        // move, but no entry is made; since even offset 0 fails for these, going back to the base
        // could never clear one.
        EXPECT_EQ(rig.driver->SetChannelAddress(channel, 0), kResultNotReady) << channel;
    }
    EXPECT_TRUE(Gate().empty());
}

} // namespace
} // namespace plugin_test
