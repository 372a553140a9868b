// What a second InitDevice keeps and what it drops: the line's knowledge
// stays, the old configuration's refusals go.

#include <gtest/gtest.h>

#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;
using fieldlink_test::WithCrc;

BlobDevice OneWord(int address) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
    device.channels.push_back(MakeChannel(0, address, kCodeS16));
    return device;
}

// HR0's reply comes after its time-out; the new configuration's first request
// must not take it for HR5's answer.
TEST(Reconfiguration, LateReplyOfTheOldConfigurationIsDiscarded) {
    FakeSerial line;
    Rig rig;
    rig.Start(OneWord(0), line);
    line.QueueNothing();                                      // HR0 times out
    line.QueueReply(WithCrc({0x01, 0x03, 0x02, 0xFF, 0xFF})); // and its reply comes late
    ASSERT_EQ(rig.Collect(rig.References()), 1004);
    ASSERT_EQ(line.Sent().back(), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));

    ASSERT_EQ(rig.Init(OneWord(5)), kResultDone);
    ASSERT_EQ(rig.ChangeReferences(rig.References()), kResultDone);
    line.SetResponder([](const Bytes&) { return WithCrc({0x01, 0x03, 0x02, 0x00, 0x00}); });
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(line.Sent().back(), (Bytes{0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0x94, 0x0B}));
    EXPECT_EQ(line.PendingAnswers(), 0u);
    ASSERT_NE(rig.db.Channel(0), nullptr);
    EXPECT_EQ(rig.db.Channel(0)->integer, 0);
}

// A move refused under the old configuration names a channel the new one may
// not have: the new configuration starts with the gate open.
TEST(Reconfiguration, RefusedMoveOfTheOldConfigurationIsForgotten) {
    BlobDevice old_device;
    old_device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
    old_device.channels.push_back(MakeChannel(0, 10, kCodeU16));
    old_device.channels.push_back(MakeChannel(0, 20, kCodeU16));
    StationLine wire;
    wire.station.holding[30] = 0x3030;
    Rig rig;
    rig.Start(old_device, wire.line);
    ASSERT_EQ(rig.driver->SetChannelAddress(1, 70000), kResultNotReady);
    ASSERT_EQ(rig.driver->GetInvalidChannels().size(), 1u);

    BlobDevice new_device = old_device;
    new_device.channels = {MakeChannel(0, 30, kCodeU16)};
    ASSERT_EQ(rig.Init(new_device), kResultDone);
    EXPECT_TRUE(rig.driver->GetInvalidChannels().empty());
    ASSERT_EQ(rig.ChangeReferences(rig.References()), kResultDone);
    EXPECT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(rig.db.Channel(0)->integer, 0x3030);
    int value = 7;
    EXPECT_EQ(rig.driver->WriteChannel(0, DT_INT, &value), kResultDone);
    EXPECT_EQ(wire.station.holding[30], 7);
    rig.db.CreateInt("v");
    EXPECT_EQ(rig.driver->DevIOCtrl("read(HR,30,WUB=v)"), kResultDone);
}

// A text of no bytes would request no register on every poll: the
// configuration is refused; one byte reads the register that holds it.
TEST(Reconfiguration, TextWithoutBytesIsRefused) {
    const struct {
        int32_t length;
        int result;
    } cases[] = {{0, kResultBadBlob}, {-1, kResultBadBlob}, {1, kResultDone}};
    for (const auto& c : cases) {
        BlobDevice device = OneWord(0);
        device.channels.push_back(MakeChannel(0, 4, kCodeText, c.length));
        Rig rig;
        EXPECT_EQ(rig.Init(device), c.result) << c.length;
    }
}

} // namespace
} // namespace plugin_test
