/*
 * Checks that a reply updates just the channels that were planned into its block. The references
 * used for planning and those passed to Collect are set separately, so a channel can be wanted now
 * and still be absent from the plan. Each case puts a different middle channel between two
 * readable neighbours and expects the same single request.
 */
#include <gtest/gtest.h>

#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// ch0 HR@10 and ch2 HR@11 are read in one request; ch1 lies between them in
// the channel list but not in the reply, and keeps what it had.
TEST(CollectCarried, OnlyChannelsTheReplyCarriesAreStored) {
    struct Case {
        const char* what;
        Channel middle;
        int planned; // ch1's reference when the blocks are planned
    };
    // The first four are referenced at planning but cannot be read, through their area or their
    // access. The last two are readable but unreferenced when the plan is made. The S16 cases
    // share address 11 with ch2, so their register is in the reply and still must not be stored
    // for them.
    const Case cases[] = {
        {"unreadable area", MakeChannel(1, 0, kCodeU16), 1},
        {"write-only, another area", MakeChannel(2, 10, kCodeU16, 0, kAccessWriteOnly), 1},
        {"write-only, outside the block", MakeChannel(0, 50, kCodeU16, 0, kAccessWriteOnly), 1},
        {"write-only, inside the block", MakeChannel(0, 11, kCodeS16, 0, kAccessWriteOnly), 1},
        {"referenced after planning", MakeChannel(0, 50, kCodeU16), 0},
        {"referenced after planning, inside", MakeChannel(0, 11, kCodeS16), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlobDevice device;
        device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
        device.areas.push_back(SimpleArea("X", kNoFunctionCode, kNoFunctionCode, kKindWords));
        device.areas.push_back(SimpleArea("IR", 4, kNoFunctionCode, kKindWords));
        device.channels = {MakeChannel(0, 10, kCodeU16), c.middle, MakeChannel(0, 11, kCodeU16)};
        StationLine wire;
        wire.station.holding[10] = 0x0A0A;
        wire.station.holding[11] = 0x0B0B;
        wire.station.holding[50] = 0x3232;
        wire.station.input[10] = 0x1010;
        Rig rig;
        rig.Start(device, wire.line);
        // Replaces the plan made by Start with one that uses the case's own reference for ch1.
        ASSERT_EQ(rig.ChangeReferences({1, c.planned, 1}), kResultDone);
        ASSERT_EQ(rig.Collect({1, 1, 1}), kResultDone);
        EXPECT_EQ(wire.Heads(), (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x0a, 0x00, 0x02}}));
        EXPECT_EQ(rig.db.Channel(0)->integer, 0x0A0A);
        // Counting stores catches even a write of zero, which a look at the value could miss.
        EXPECT_EQ(rig.db.Channel(1)->stores, 0);
        EXPECT_EQ(rig.db.Channel(2)->integer, 0x0B0B);
    }
}

} // namespace
} // namespace plugin_test
