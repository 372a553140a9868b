// Values and bits in areas of coils: collection reads each at its own coils,
// and writes change exactly those coils, whichever write function is used.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/case_name.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;
using fieldlink_test::WithCrc;

// Coils 3 and 4 on: every bit code names the coil at its own address.
TEST(CoilArea, BitChannelsOfAnyCodeCollectTheirOwnCoil) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("C", 1, 15, kKindCoils));
    device.channels = {MakeChannel(0, 3, 0), MakeChannel(0, 4, kCodeBitOfBitArea),
                       MakeChannel(0, 4, 31), MakeChannel(0, 5, 7), MakeChannel(0, 6, 3)};
    StationLine wire;
    wire.station.coils[3] = 1;
    wire.station.coils[4] = 1;
    Rig rig;
    rig.Start(device, wire.line);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    const int expected[] = {1, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.db.Channel(i)->integer, expected[i]) << "channel " << i;
        EXPECT_EQ(rig.db.Channel(i)->stores, 1) << "channel " << i;
    }
    // a script command reads the same coil
    rig.db.CreateInt("v", -1);
    ASSERT_EQ(rig.driver->DevIOCtrl("read(C,3,BT00=v)"), kResultDone);
    EXPECT_EQ(rig.db.Variable("v")->integer, 1);
}

struct CoilWriteCase {
    const char* name;
    uint32_t write_code;
    uint8_t register_multi_write;
};

void PrintTo(const CoilWriteCase& c, std::ostream* out) {
    *out << c.name;
}

class CoilValueWrite : public ::testing::TestWithParam<CoilWriteCase> {};

// A 32-bit value at coil 100 fills coils 100..131, lowest bit of each data
// byte first; coils 99 and 132 are on and stay on.
TEST_P(CoilValueWrite, SplitsInCoilsAndReadsBack) {
    const CoilWriteCase& c = GetParam();
    BlobDevice device;
    device.property.register_multi_write = c.register_multi_write;
    device.areas.push_back(SimpleArea("C", 1, c.write_code, kKindBitsByByte));
    device.channels = {MakeChannel(0, 100, kCodeU32)};
    StationLine wire;
    wire.station.coils[99] = 1;
    wire.station.coils[132] = 1;
    Rig rig;
    rig.Start(device, wire.line, DT_DOUBLE);
    const size_t before = wire.line.Sent().size();
    double value = 0x12345678;
    ASSERT_EQ(rig.driver->WriteChannel(0, DT_DOUBLE, &value), kResultDone);

    const std::vector<Bytes> sent(wire.line.Sent().begin() + static_cast<std::ptrdiff_t>(before),
                                  wire.line.Sent().end());
    const unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
    if (c.write_code == 15) {
        EXPECT_EQ(sent, (std::vector<Bytes>{WithCrc(
                            {0x01, 0x0F, 0x00, 0x64, 0x00, 0x20, 0x04, 0x12, 0x34, 0x56, 0x78})}));
    } else {
        ASSERT_EQ(sent.size(), 32u);
        for (int k = 0; k < 32; ++k) {
            const bool on = ((bytes[k / 8] >> (k % 8)) & 1) != 0;
            EXPECT_EQ(sent[static_cast<size_t>(k)],
                      WithCrc({0x01, 0x05, 0x00, static_cast<unsigned char>(100 + k),
                               static_cast<unsigned char>(on ? 0xFF : 0x00), 0x00}))
                << "coil " << 100 + k;
        }
    }
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(wire.station.coils[static_cast<size_t>(100 + k)], (bytes[k / 8] >> (k % 8)) & 1)
            << "coil " << 100 + k;
    }
    EXPECT_EQ(wire.station.coils[99], 1);
    EXPECT_EQ(wire.station.coils[132], 1);

    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(rig.db.Channel(0)->number, value);
}

const CoilWriteCase kCoilWrites[] = {
    {"Function15Split", 15, 0},
    {"Function15Whole", 15, 1},
    {"Function5Split", 5, 0},
    {"Function5Whole", 5, 1},
};
INSTANTIATE_TEST_SUITE_P(Values, CoilValueWrite, ::testing::ValuesIn(kCoilWrites),
                         fieldlink_test::CaseName());

} // namespace
} // namespace plugin_test
