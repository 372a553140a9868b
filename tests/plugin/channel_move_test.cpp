/*
 * Checks that moving a channel, or initialising a running driver again, leaves it collecting from
 * the new addresses. A Rig starts the driver on a device description and a serial line, and the
 * tests compare the request heads on the wire, the planned blocks and the values in the database.
 * SetChannelAddress takes an offset from the configured address and replans the blocks itself,
 * whereas a second Init is followed by ChangeReferences before the plan is looked at.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// Reduces each block to the address of its first channel and its length, so plans compare as plain
// numbers. front() needs a block with at least one address.
std::vector<std::vector<int>> Starts(const std::vector<CollectDynBlock>& blocks) {
    std::vector<std::vector<int>> plan;
    for (const CollectDynBlock& block : blocks) {
        plan.push_back({block.addresses.front(), block.length});
    }
    return plan;
}

// ch0 HR@10 and ch1 HR@11 share one block until ch0 moves to 15.
TEST(ChannelMove, AnAcceptedMoveReplansTheBlocks) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
    device.channels.push_back(MakeChannel(0, 10, kCodeU16));
    device.channels.push_back(MakeChannel(0, 11, kCodeU16));
    StationLine wire;
    // The values repeat the decimal digits of their addresses, so a stored 0x1515 can only have
    // come from register 15.
    wire.station.holding[10] = 0x1010;
    wire.station.holding[11] = 0x1111;
    wire.station.holding[15] = 0x1515;
    Rig rig;
    rig.Start(device, wire.line);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(wire.Heads(), (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x0a, 0x00, 0x02}}));

    // The second argument is an offset, not an address: 10 + 5 = 15.
    ASSERT_EQ(rig.driver->SetChannelAddress(0, 5), kResultDone);
    const size_t sent = wire.line.Sent().size();
    // One call reads one block, and the move has split the shared block in two, so it takes two
    // calls to refresh both channels.
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(wire.Heads(sent), (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x0f, 0x00, 0x01},
                                                    {0x01, 0x03, 0x00, 0x0b, 0x00, 0x01}}));
    EXPECT_EQ(rig.db.Channel(0)->integer, 0x1515);
    EXPECT_EQ(rig.db.Channel(1)->integer, 0x1111);

    // the host's own ChannelRefChange afterwards plans the same blocks
    const auto moved = Starts(rig.driver->GetBlocks());
    EXPECT_EQ(moved, (std::vector<std::vector<int>>{{15, 1}, {11, 1}}));
    ASSERT_EQ(rig.ChangeReferences(rig.References()), kResultDone);
    EXPECT_EQ(Starts(rig.driver->GetBlocks()), moved);
}

// Area of one rule of the given kind over 0..199, in two ranges 0..99 and
// 100..199, so that a value crossing 99 does not read in one piece.
BlobDevice KindDevice(uint32_t kind, int32_t address, int32_t code, int32_t length) {
    BlobDevice device;
    testbed::BlobArea area = SimpleArea("A", 3, 16, kind);
    // Address 99 and address 100 are neighbours, but they lie in different ranges, and a span that
    // covers both is refused.
    area.ranges = {testbed::MakeRange(0, 99, 0, 99), testbed::MakeRange(100, 199, 100, 199)};
    area.rules = {testbed::MakeRule(0, 199, 1.0, 0, 0, kind)};
    device.areas.push_back(area);
    device.channels.push_back(MakeChannel(0, address, code, length));
    return device;
}

// Values without a fixed length are checked by their span.
TEST(ChannelMove, VariableLengthChannelsMoveWhenTheirSpanReadsInOnePiece) {
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t address, code, length, offset, result;
    };
    std::vector<Case> cases;
    // Counts through the kinds by number, so the constants between these two ends must stay
    // consecutive.
    for (uint32_t kind = kKindBitsByByte; kind <= kKindWords; ++kind) {
        cases.push_back({"8-byte text", kind, 10, kCodeText, 8, 0, kResultDone});
    }
    for (int32_t code : {kCodeU64, kCodeS64, kCodeBcd64, kCodeDouble}) {
        cases.push_back({"8-byte value", kKindWords, 10, code, 0, 1, kResultDone});
    }
    cases.push_back({"any value in kind 11", kKindQuads, 10, kCodeU16, 0, 0, kResultDone});
    // 90 + 7 = 97 would leave a single register well inside 0..99. The refusal shows that in this
    // kind the span is wider than the 16-bit code needs.
    cases.push_back({"kind 11 across ranges", kKindQuads, 90, kCodeU16, 0, 7, kResultNotReady});
    // 16 bytes of text take eight registers: 90..97 fits the first range, but 90 + 5 = 95 gives
    // 95..102, which crosses 99.
    cases.push_back({"text across ranges", kKindWords, 90, kCodeText, 16, 5, kResultNotReady});
    // 90 + 500 = 590 lies beyond both ranges, so even the start of the text has no place.
    cases.push_back(
        {"text with nowhere to go", kKindWords, 90, kCodeText, 8, 500, kResultNotReady});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", kind " << c.kind);
        Rig rig;
        FakeSerial line;
        rig.Start(KindDevice(c.kind, c.address, c.code, c.length), line);
        EXPECT_EQ(rig.driver->SetChannelAddress(0, c.offset), c.result);
        // A refused move also has to show up in the list of invalid channels, and an accepted one
        // must leave that list empty.
        EXPECT_EQ(rig.driver->GetInvalidChannels().empty(), c.result == kResultDone);
        if (c.result == kResultDone) {
            EXPECT_EQ(rig.driver->GetChannels()[0].address, c.address + c.offset);
        }
    }
}

// A second InitDevice on an attached driver: the next ChannelRefChange plans
// from the new configuration and collection reads it.
TEST(Reconfiguration, KeepsTheDriverAttached) {
    BlobDevice first;
    first.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
    first.channels.push_back(MakeChannel(0, 10, kCodeU16));
    first.property.reply_delay = 4;
    BlobDevice second = first;
    // The copy carries both addresses of the channel, so both are changed together.
    second.channels[0].address = 20;
    second.channels[0].physical_address = 20;
    second.property.reply_delay = 8;
    StationLine wire;
    wire.station.holding[20] = 0x2020;
    wire.line.baud_rate = 6; // 9600
    wire.line.data_bits = 1; // 8
    wire.line.stop_bits = 0; // 1
    Rig rig;
    rig.Start(first, wire.line);
    // 3750 us is 4 x 937.5 us, the time of 9 bits at 9600 baud. The second configuration doubles
    // the factor to 8 and so the delay to 7500 us, which shows that the property is worked out
    // again by Init.
    EXPECT_FLOAT_EQ(rig.driver->GetProperty().reply_delay_us, 3750.0f);

    ASSERT_EQ(rig.Init(second), kResultDone);
    EXPECT_FLOAT_EQ(rig.driver->GetProperty().reply_delay_us, 7500.0f);
    ASSERT_EQ(rig.ChangeReferences(rig.References()), kResultDone);
    ASSERT_EQ(Starts(rig.driver->GetBlocks()), (std::vector<std::vector<int>>{{20, 1}}));
    const size_t sent = wire.line.Sent().size();
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(wire.Heads(sent), (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x14, 0x00, 0x01}}));
    EXPECT_EQ(rig.db.Channel(0)->integer, 0x2020);
}

} // namespace
} // namespace plugin_test
