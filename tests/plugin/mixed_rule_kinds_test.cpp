// An area whose rules lay out values differently: each value is read and
// written as the rule that covers its address lays it out, by collection,
// script commands and channel writes alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// HR100..102 = 0012 3456 7800. Byte-addressed (kind 8, two addresses a
// register, odd ones starting in the low byte) and word rules (kind 9) in
// either order: the 16-bit value at the byte rule's odd address 101 is 1234,
// the one at the word rule's address 201 (register 101) is 3456.
TEST(MixedRuleKinds, EachValueFollowsTheRuleAtItsAddress) {
    struct Case {
        const char* name;
        std::vector<datatype_conf> rules;
        int address;
        int physical;
        uint16_t value;
        std::vector<uint16_t> written; // HR100..102 after writing ABCD
    };
    const Case cases[] = {
        {"bytes after words",
         {testbed::MakeRule(0, 99, 1.0, 0, 0, kKindWords),
          testbed::MakeRule(100, 299, 0.5, 50, 0, kKindBytePairsOddLate)},
         101,
         100,
         0x1234,
         {0x00AB, 0xCD56, 0x7800}},
        {"words after bytes",
         {testbed::MakeRule(0, 199, 0.5, 0, 0, kKindBytePairsOddLate),
          testbed::MakeRule(200, 299, 1.0, -100, 0, kKindWords)},
         201,
         101,
         0x3456,
         {0x0012, 0xABCD, 0x7800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobDevice device;
        testbed::BlobArea area = SimpleArea("HR", 3, 16, c.rules.front().area_kind);
        area.rules = c.rules;
        device.areas.push_back(area);
        Channel channel = MakeChannel(0, c.address, kCodeU16);
        channel.physical_address = c.physical;
        device.channels = {channel};
        StationLine wire;
        const auto reset = [&wire] {
            wire.station.holding[100] = 0x0012;
            wire.station.holding[101] = 0x3456;
            wire.station.holding[102] = 0x7800;
        };
        reset();
        Rig rig;
        rig.Start(device, wire.line);
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        EXPECT_EQ(rig.db.Channel(0)->integer, c.value);

        rig.db.CreateInt("w", -1);
        const std::string at = "(HR," + std::to_string(c.address) + ",WUB=";
        ASSERT_EQ(rig.driver->DevIOCtrl(("read" + at + "w)").c_str()), kResultDone);
        EXPECT_EQ(rig.db.Variable("w")->integer, c.value);

        int value = 0xABCD;
        ASSERT_EQ(rig.driver->WriteChannel(0, DT_INT, &value), kResultDone);
        EXPECT_EQ(std::vector<uint16_t>(wire.station.holding.begin() + 100,
                                        wire.station.holding.begin() + 103),
                  c.written);
        reset();
        ASSERT_EQ(rig.driver->DevIOCtrl(("write" + at + "43981)").c_str()), kResultDone);
        EXPECT_EQ(std::vector<uint16_t>(wire.station.holding.begin() + 100,
                                        wire.station.holding.begin() + 103),
                  c.written);
    }
}

} // namespace
} // namespace plugin_test
