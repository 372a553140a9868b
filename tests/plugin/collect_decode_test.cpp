/*
 * Checks how register and coil contents become stored values for the type codes, area kinds and
 * byte orders of the driver. The parameterised cases set up one channel, fill a few registers,
 * collect once and look at what the database received. Separate tests cover what needs several
 * channels or a special layout: bit distances, text, offsets within a shared block and channels
 * that cannot be stored. A recurring distinction is between storing zero and storing nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/case_name.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// Has to differ from every real expected value in the tables, or that case would check for no
// store instead.
constexpr int kNothing = -999; // expected when nothing may be stored

struct DecodeCase {
    const char* name;
    uint32_t kind; // area kind of the holding-register area
    // Small numbers name a bit, while the kCode constants name values.
    int code;
    int address;
    // Pairs of register address and content.
    std::vector<std::pair<int, uint16_t>> registers;
    DATATYPE type;
    double expected; // kNothing: no store at all
    uint8_t word_format = 0;
};

// Lets gtest print a case by its name instead of dumping its bytes. It is found through the
// namespace of DecodeCase, so it must stay beside it.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, StoresTheValueOfTheCode) {
    const DecodeCase& c = GetParam();
    BlobDevice device;
    device.property.word_format = c.word_format;
    device.areas.push_back(SimpleArea("HR", 3, 16, c.kind));
    device.channels.push_back(MakeChannel(0, c.address, c.code));
    MemoryStation station(1);
    for (const auto& reg : c.registers) {
        station.holding[static_cast<size_t>(reg.first)] = reg.second;
    }
    Rig rig;
    rig.Start(device, station, c.type);
    ASSERT_EQ(rig.driver->GetBlocks().size(), 1u);

    // The call succeeds and sends its request even for the cases that expect no store: a code
    // without a value is not an error.
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(station.requests, 1);
    const MemoryRtdb::Slot* slot = rig.db.Channel(0);
    if (c.expected == kNothing) {
        EXPECT_EQ(rig.db.channel_store_calls(), 0);
        return;
    }
    ASSERT_EQ(slot->stores, 1);
    EXPECT_EQ(slot->stored_as, c.type);
    if (c.type == DT_INT) {
        EXPECT_EQ(slot->integer, static_cast<int>(c.expected));
    } else {
        EXPECT_DOUBLE_EQ(slot->number, c.expected);
    }
}

const DecodeCase kNumbers[] = {
    {"U16", 9, kCodeU16, 10, {{10, 0xFFFE}}, DT_INT, 65534},
    {"S16", 9, kCodeS16, 10, {{10, 0xFFFE}}, DT_INT, -2},
    {"S16Double", 9, kCodeS16, 10, {{10, 0x8000}}, DT_DOUBLE, -32768},
    {"Bcd16", 9, kCodeBcd16, 10, {{10, 0x1234}}, DT_INT, 1234},
    {"U16LowByteFirst", 9, kCodeU16, 10, {{10, 0x1234}}, DT_INT, 0x3412, 1},
    {"U32AsInteger", 9, kCodeU32, 10, {{10, 0xFFFF}, {11, 0xFFFF}}, DT_INT, -1},
    {"U32AsDouble", 9, kCodeU32, 10, {{10, 0xFFFF}, {11, 0xFFFF}}, DT_DOUBLE, 4294967295.0},
    {"S32", 9, kCodeS32, 10, {{10, 0x8000}, {11, 0x0002}}, DT_INT, -2147483646},
    {"Bcd32", 9, kCodeBcd32, 10, {{10, 0x1234}, {11, 0x5678}}, DT_INT, 12345678},
    {"FloatHalfUp", 9, kCodeFloat, 10, {{10, 0x4020}, {11, 0}}, DT_INT, 3},        // 2.5
    {"FloatHalfDown", 9, kCodeFloat, 10, {{10, 0xC020}, {11, 0}}, DT_INT, -3},     // -2.5
    {"FloatAsDouble", 9, kCodeFloat, 10, {{10, 0x4020}, {11, 0}}, DT_DOUBLE, 2.5}, // 2.5
    // 1e10 saturates at the unsigned pattern 0xFFFFFFFF, as the coder's ToInt does
    {"FloatSaturates", 9, kCodeFloat, 10, {{10, 0x501A}, {11, 0}}, DT_INT, -1},
    {"FloatSaturatesLow", 9, kCodeFloat, 10, {{10, 0xD01A}, {11, 0}}, DT_INT, -2147483647 - 1},
    // kind 8: an odd address starts in the second byte of its register
    {"Kind8OddSkipsAByte", 8, kCodeU16, 11, {{11, 0x0012}, {12, 0x34FF}}, DT_INT, 0x1234},
    {"Kind8EvenReadsFromTheStart", 8, kCodeU16, 10, {{10, 0x0012}, {11, 0x34FF}}, DT_INT, 0x12},
};
INSTANTIATE_TEST_SUITE_P(Numbers, Decode, ::testing::ValuesIn(kNumbers),
                         fieldlink_test::CaseName());

// Kind 2 takes the first byte of the register: 0x85 is 133 unsigned and 133 - 256 = -123 signed.
// In kinds 5 and 8 an odd address takes the second byte, so 0x1285 gives 0x85 at 11, and in kind 5
// it gives 0x12 at 10. Where the kind has no byte layout or the code has no collected value,
// nothing is stored.
const DecodeCase kBytes[] = {
    {"Kind2Unsigned", 2, kCodeU8, 10, {{10, 0x8512}}, DT_INT, 0x85},
    {"Kind2Signed", 2, kCodeS8, 10, {{10, 0x8512}}, DT_INT, -123},
    {"Kind2Bcd", 2, kCodeBcd8, 10, {{10, 0x4212}}, DT_INT, 42},
    {"Kind5OddUsesSecondByte", 5, kCodeU8, 11, {{11, 0x1285}}, DT_INT, 0x85},
    {"Kind5EvenUsesFirstByte", 5, kCodeU8, 10, {{10, 0x1285}}, DT_INT, 0x12},
    {"Kind8OddUsesSecondByte", 8, kCodeS8, 11, {{11, 0x12FF}}, DT_INT, -1},
    {"Kind0HasNoByteLayout", 0, kCodeU8, 10, {{10, 0x1285}}, DT_INT, kNothing},
    {"Kind9HasNoByteLayout", 9, kCodeBcd8, 10, {{10, 0x1285}}, DT_INT, kNothing},
    {"Code70HasNoValue", 9, 70, 10, {{10, 0xFFFF}}, DT_INT, kNothing},
    {"Code79HasNoValue", 9, 79, 10, {{10, 0xFFFF}}, DT_INT, kNothing},
    {"Code91IsNotCollected", 11, kCodeU64, 10, {{10, 0xFFFF}}, DT_INT, kNothing},
    {"NegativeCodeIsNotCollected", 9, -1, 10, {{10, 0xFFFF}}, DT_INT, kNothing},
};
INSTANTIATE_TEST_SUITE_P(Bytes, Decode, ::testing::ValuesIn(kBytes), fieldlink_test::CaseName());

// Kinds 3 and 4 reduce the code modulo 8, so code 9 tests bit 1 of 0x02, whereas kind 2 shifts by
// the full 9 and gets 0. Bits in kind 5 use the second byte at an even address, the opposite of
// byte values in that kind. In kind 10 the first register is the high half, so bit 31 is the top
// bit of 0x8000. Unlike the byte cases, a kind without bits stores 0.
const DecodeCase kBits[] = {
    {"Kind1FirstUnit", 1, 0, 10, {{10, 0x0100}}, DT_INT, 1},
    {"Kind2BitOfTheByte", 2, 7, 10, {{10, 0x8000}}, DT_INT, 1},
    {"Kind2ShiftPastTheByte", 2, 9, 10, {{10, 0xFFFF}}, DT_INT, 0},
    {"Kind3CodeModulo8", 3, 9, 10, {{10, 0x0200}}, DT_INT, 1},
    {"Kind4CodeModulo8", 4, 15, 10, {{10, 0x8000}}, DT_INT, 1},
    {"Kind5EvenUsesSecondByte", 5, 0, 10, {{10, 0x0001}}, DT_INT, 1},
    {"Kind6EvenIgnoresFirstByte", 6, 0, 10, {{10, 0x0100}}, DT_INT, 0},
    {"Kind7OddUsesFirstByte", 7, 0, 11, {{11, 0x0100}}, DT_INT, 1},
    {"Kind8OddUsesSecondByte", 8, 1, 11, {{11, 0x0002}}, DT_INT, 1},
    {"Kind8EvenUsesFirstByte", 8, 1, 10, {{10, 0x0200}}, DT_INT, 1},
    {"Kind9BitOfTheWord", 9, 11, 10, {{10, 0x0800}}, DT_DOUBLE, 1},
    {"Kind9ShiftPastTheWord", 9, 17, 10, {{10, 0xFFFF}}, DT_INT, 0},
    {"Kind10BitOfTheDword", 10, 31, 10, {{10, 0x8000}, {11, 0}}, DT_INT, 1},
    {"Kind10ShiftPastTheDword", 10, 40, 10, {{10, 0xFFFF}, {11, 0xFFFF}}, DT_INT, 0},
    {"Kind0IsNotABitKind", 0, 0, 10, {{10, 0xFFFF}}, DT_INT, 0},
    {"Kind11IsNotABitKind", 11, 0, 10, {{10, 0xFFFF}, {11, 0xFFFF}}, DT_INT, 0},
};
INSTANTIATE_TEST_SUITE_P(Bits, Decode, ::testing::ValuesIn(kBits), fieldlink_test::CaseName());

// The only rule ends at 99 and the channel sits at 150. The register is still requested and is
// full of ones, so the stored 0 comes from the missing rule and not from the data.
TEST(DecodeBits, UncoveredAddressStoresZero) {
    BlobDevice device;
    testbed::BlobArea area = SimpleArea("HR", 3, 16, 9);
    area.rules = {testbed::MakeRule(0, 99, 1.0, 0, 0, 9)};
    device.areas.push_back(area);
    device.channels.push_back(MakeChannel(0, 150, 3));
    MemoryStation station(1);
    station.holding[150] = 0xFFFF;
    Rig rig;
    rig.Start(device, station);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    ASSERT_EQ(station.requests, 1);
    ASSERT_EQ(rig.db.Channel(0)->stores, 1);
    EXPECT_EQ(rig.db.Channel(0)->integer, 0);
}

TEST(DecodeBits, BitAreaTakesTheBitByAddressDistance) {
    // coils 16..21 in one request: the first byte holds them as bits 0..5
    struct Case {
        uint8_t coil16, coil21;
    };
    // Just one of the two coils is on in each case, so a mix-up of the bits would show. Coil 21 is
    // bit 21 - 16 = 5.
    for (const Case c : {Case{1, 0}, Case{0, 1}}) {
        BlobDevice device;
        device.areas.push_back(SimpleArea("CO", 1, 15, 0));
        device.channels.push_back(MakeChannel(0, 16, kCodeBitOfBitArea));
        device.channels.push_back(MakeChannel(0, 21, kCodeBitOfBitArea));
        MemoryStation station(1);
        station.coils[16] = c.coil16;
        station.coils[21] = c.coil21;
        Rig rig;
        rig.Start(device, station);
        ASSERT_EQ(rig.driver->GetBlocks().size(), 1u);
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        EXPECT_EQ(rig.db.Channel(0)->integer, c.coil16);
        EXPECT_EQ(rig.db.Channel(1)->integer, c.coil21);
    }
}

TEST(DecodeBits, RuleKindOneCountsUnitsFromTheFirstChannel) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 1));
    device.channels.push_back(MakeChannel(0, 10, 0));
    device.channels.push_back(MakeChannel(0, 13, 0)); // 3 units on: bit 3 of its byte
    MemoryStation station(1);
    // The first byte is 0x08, which is bit 3. Both channels have code 0, so it is the distance 13
    // - 10 = 3 that selects the bit.
    station.holding[13] = 0x0800;
    Rig rig;
    rig.Start(device, station);
    ASSERT_EQ(rig.driver->GetBlocks().size(), 1u);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(rig.db.Channel(0)->integer, 0);
    EXPECT_EQ(rig.db.Channel(1)->integer, 1);
}

TEST(DecodeText, ReadsTwoBytesPerRegisterInTheConfiguredOrder) {
    struct Case {
        uint8_t string_order;
        const char* text;
    };
    // Order 1 takes the high byte of a register first, so 0x4142 gives AB; order 0 swaps the bytes
    // within the register, but the registers themselves stay in sequence.
    for (const Case c : {Case{1, "ABCD"}, Case{0, "BADC"}}) {
        BlobDevice device;
        device.property.string_order = c.string_order;
        device.areas.push_back(SimpleArea("HR", 3, 16, 9));
        device.channels.push_back(MakeChannel(0, 10, kCodeText, 4));
        MemoryStation station(1);
        station.holding[10] = 0x4142;
        station.holding[11] = 0x4344;
        Rig rig;
        rig.Start(device, station, DT_TEXT);
        // Four bytes of text at two bytes a register.
        ASSERT_EQ(rig.driver->GetChannels()[0].span, 2);
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        ASSERT_EQ(rig.db.Channel(0)->stores, 1);
        EXPECT_STREQ(rig.db.Channel(0)->text.c_str(), c.text);
    }
}

// The block runs from 10 to 15 with unused registers between the channels. The value at 12 starts
// two registers into the data and the one at 15 starts five in. Leaving out the middle channel
// must not shift the last one, so positions cannot be found by adding up the channels decoded so
// far. 0xFFFF and 0xFFF0 together make -16.
TEST(DecodeBlock, EveryChannelIsLocatedFromTheStartOfTheData) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    device.channels.push_back(MakeChannel(0, 10, kCodeU16));
    device.channels.push_back(MakeChannel(0, 12, kCodeS32));
    device.channels.push_back(MakeChannel(0, 15, kCodeU16));
    MemoryStation station(1);
    station.holding[10] = 7;
    station.holding[12] = 0xFFFF;
    station.holding[13] = 0xFFF0;
    station.holding[15] = 9;
    Rig rig;
    rig.Start(device, station);
    ASSERT_EQ(rig.driver->GetBlocks().size(), 1u);
    // channel 1 unreferenced in this call: not stored, the others still are
    ASSERT_EQ(rig.Collect({1, 2, 1}), kResultDone);
    EXPECT_EQ(rig.db.Channel(0)->integer, 7);
    EXPECT_EQ(rig.db.Channel(1)->stores, 0);
    EXPECT_EQ(rig.db.Channel(2)->integer, 9);
    ASSERT_EQ(rig.Collect({1, 1, 1}), kResultDone);
    EXPECT_EQ(rig.db.Channel(1)->integer, -16);
}

TEST(DecodeBlock, ChannelTypesOutsideIntAndDoubleStoreNothing) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    device.channels.push_back(MakeChannel(0, 10, kCodeU16));
    device.channels.push_back(MakeChannel(0, 11, kCodeU16));
    MemoryStation station(1);
    Rig rig;
    rig.Start(device, station, DT_TEXT);
    // Clearing drops the types that Start set up; only channel 0 gets one back, so the two
    // channels cover a text type and no type at all.
    rig.db.Clear();
    rig.db.ConfigureChannel(0, DT_TEXT); // channel 1 unknown to the database
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    // The read itself still takes place; it is the store that is left out.
    EXPECT_EQ(station.requests, 1);
    EXPECT_EQ(rig.db.channel_store_calls(), 0);
}

TEST(DecodeBlock, ChannelOutsideTheMapIsNeverCollected) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    device.channels.push_back(MakeChannel(0, 10, kCodeU16));
    // Area index 3 does not exist, as the device has a single area. The channel still gets a span
    // of 1, and the channel after it is still collected.
    device.channels.push_back(MakeChannel(3, 11, kCodeU16));
    device.channels.push_back(MakeChannel(0, 12, kCodeU16));
    MemoryStation station(1);
    station.holding[12] = 5;
    Rig rig;
    rig.Start(device, station);
    EXPECT_EQ(rig.driver->GetChannels()[1].span, 1);
    // Three calls, one for each channel, give any block planned for the middle channel a turn.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    }
    EXPECT_EQ(rig.db.Channel(1)->stores, 0);
    EXPECT_EQ(rig.db.Channel(2)->integer, 5);
}

// In kind 7 a 32-bit value fills two registers and never starts late: it is
// requested with those two, and so still reads at the last two registers a
// station has.
TEST(DecodeBlock, ThirtyTwoBitValueOfKindSevenReadsItsTwoRegisters) {
    struct Case {
        int address;
        int code;
    };
    // Address 11 shows that an odd address skips no byte here, as it would in kind 8. At 65534 the
    // two registers end at 65535, the last address there is, so a request for a third would run
    // off the end.
    const Case cases[] = {{10, kCodeU32}, {11, kCodeS32}, {65534, kCodeU32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " at " << c.address);
        BlobDevice device;
        device.areas.push_back(SimpleArea("HR", 3, 16, kKindBytePairsShort));
        device.channels = {MakeChannel(0, c.address, c.code)};
        StationLine wire;
        wire.station.holding[static_cast<size_t>(c.address)] = 0x1234;
        wire.station.holding[static_cast<size_t>(c.address) + 1] = 0x5678;
        Rig rig;
        rig.Start(device, wire.line);
        EXPECT_EQ(rig.driver->GetChannels()[0].span, 2);
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        // The address goes out high byte first, so 65534 is sent as FF FE, and the count that
        // follows is 2.
        EXPECT_EQ(wire.Heads().back(),
                  (Bytes{0x01, 0x03, static_cast<unsigned char>(c.address >> 8),
                         static_cast<unsigned char>(c.address), 0x00, 0x02}));
        EXPECT_EQ(rig.db.Channel(0)->integer, 0x12345678);
    }
}

} // namespace
} // namespace plugin_test
