// Values and bits in areas of coils: collection reads each at its own coils,
// and writes change exactly those coils, whichever write function is used.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/case_name.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;
using fieldlink_test::WithCrc;

// Coils 3, 4 and 8 on: in an area of coils, every bit code names the coil at
// its own address, whatever the kind of the area's rule, and a script command
// reads the same coil. Coil 8 lies where a bit code taken as a shift into the
// block's first byte would point.
TEST(CoilArea, BitChannelsOfAnyCodeCollectTheirOwnCoil) {
    struct Bit {
        int address;
        int code;
        const char* command; // reads the same coil; nullptr: no command name
    };
    const Bit bits[] = {{3, 0, "BT00"},  {4, kCodeBitOfBitArea, nullptr},
                        {4, 31, "BT31"}, {5, 7, "BT07"},
                        {6, 3, "BT03"},  {6, 5, "BT05"},
                        {8, 2, "BT02"},  {9, 1, "BT01"}};
    for (uint32_t kind : {kKindCoils, kKindBitAddressed, kKindBitsByByte, kKindBitsByWord,
                          kKindBitsByDword, kKindWords}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        BlobDevice device;
        device.areas.push_back(SimpleArea("C", 1, 15, kind));
        for (const Bit& bit : bits) {
            device.channels.push_back(MakeChannel(0, bit.address, bit.code));
        }
        StationLine wire;
        for (size_t coil : {size_t{3}, size_t{4}, size_t{8}}) {
            wire.station.coils[coil] = 1;
        }
        Rig rig;
        rig.Start(device, wire.line);
        // one block a call: a round of calls reads them all
        for (size_t call = 0; call < std::size(bits); ++call) {
            ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        }
        rig.db.CreateInt("v", -1);
        for (int i = 0; i < static_cast<int>(std::size(bits)); ++i) {
            const Bit& bit = bits[i];
            const int coil = wire.station.coils[static_cast<size_t>(bit.address)];
            EXPECT_EQ(rig.db.Channel(i)->integer, coil)
                << "code " << bit.code << " at " << bit.address;
            EXPECT_GE(rig.db.Channel(i)->stores, 1) << "channel " << i;
            if (bit.command != nullptr) {
                const std::string read =
                    "read(C," + std::to_string(bit.address) + "," + bit.command + "=v)";
                ASSERT_EQ(rig.driver->DevIOCtrl(read.c_str()), kResultDone) << read;
                EXPECT_EQ(rig.db.Variable("v")->integer, coil) << read;
            }
        }
    }
}

// Two coils a configured address (coil = 2 x address): a coil channel takes
// the bit of the coil its address maps to, counted on the wire, as a bit
// command at the same address does.
TEST(CoilArea, CoilChannelOfAScaledAreaCollectsItsMappedCoil) {
    BlobDevice device;
    testbed::BlobArea area = SimpleArea("C", 1, 15, kKindCoils);
    area.rules = {testbed::MakeRule(0, 1000, 2.0, 0, 0, kKindCoils)};
    device.areas.push_back(area);
    const int addresses[] = {0, 1, 2, 5};
    for (int address : addresses) {
        Channel channel = MakeChannel(0, address, kCodeBitOfBitArea);
        channel.physical_address = 2 * address; // as the configuration places it
        device.channels.push_back(channel);
    }
    StationLine wire;
    for (size_t coil : {size_t{1}, size_t{2}, size_t{5}, size_t{10}}) {
        wire.station.coils[coil] = 1;
    }
    Rig rig;
    rig.Start(device, wire.line);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(wire.Heads().back(), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x0B}));
    rig.db.CreateInt("v", -1);
    for (int i = 0; i < 4; ++i) {
        const int coil = wire.station.coils[static_cast<size_t>(2 * addresses[i])];
        EXPECT_EQ(rig.db.Channel(i)->integer, coil) << "address " << addresses[i];
        const std::string read = "read(C," + std::to_string(addresses[i]) + ",BT00=v)";
        ASSERT_EQ(rig.driver->DevIOCtrl(read.c_str()), kResultDone);
        EXPECT_EQ(rig.db.Variable("v")->integer, coil) << read;
    }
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
