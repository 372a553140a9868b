// Values and texts at odd addresses of an area whose odd addresses start one
// byte into their register, and texts of odd lengths: every register they
// touch is read, and the byte before them is skipped.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/case_name.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// HO: byte-addressed registers (ratio 0.5), odd addresses in the low byte.
testbed::BlobArea ByteArea() {
    testbed::BlobArea area = SimpleArea("HO", 3, 16, kKindBytePairsOddLate);
    area.rules = {testbed::MakeRule(0, 65535, 0.5, 0, 0, kKindBytePairsOddLate)};
    return area;
}

float FloatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// HR10..12 = 0012 3456 7800: from HO21 on, the bytes read 12 34 56 78.
TEST(OddAddress, CommandItemsReadEveryRegisterTheyTouch) {
    BlobDevice device;
    device.areas.push_back(ByteArea());
    device.channels.push_back(MakeChannel(0, 40, kCodeU16));
    StationLine wire;
    wire.station.holding[10] = 0x0012;
    wire.station.holding[11] = 0x3456;
    wire.station.holding[12] = 0x7800;
    Rig rig;
    rig.Start(device, wire.line);
    struct Case {
        const char* command;
        Bytes head;
        std::vector<const char*> names;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"read(HO,21,WUB=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02}, {"a"}, {0x1234}},
        {"read(HO,21,WB=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02}, {"a"}, {0x1234}},
        {"read(HO,21,WD=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02}, {"a"}, {1234}},
        {"read(HO,21,DUB=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03}, {"a"}, {0x12345678}},
        {"read(HO,21,DB=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03}, {"a"}, {0x12345678}},
        {"read(HO,21,DD=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03}, {"a"}, {12345678}},
        {"read(HO,21,DF=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03}, {"a"}, {FloatOf(0x12345678)}},
        {"read(HO,21,BUB=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x01}, {"a"}, {0x12}},
        {"read(HO,20,WUB=a)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x01}, {"a"}, {0x0012}},
        {"readp(HO,21,WUB,2,a,b)",
         {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03},
         {"a", "b"},
         {0x1234, 0x5678}},
        {"readblock(HO,21,[BUB][WUB],1,t)", {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        rig.db.CreateDouble("a", -1.0);
        rig.db.CreateDouble("b", -1.0);
        rig.db.CreateText("t");
        const size_t sent = wire.line.Sent().size();
        ASSERT_EQ(rig.driver->DevIOCtrl(c.command), kResultDone);
        EXPECT_EQ(wire.Heads(sent), std::vector<Bytes>{c.head});
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(rig.db.Variable(c.names[i])->number, c.values[i]) << c.names[i];
        }
    }
    // the pattern's byte at 21 is the low byte of HR10; its word follows at
    // 23, in HR11's low and HR12's high byte
    EXPECT_EQ(rig.db.Variable("t")->text, "18,22136");
}

// An odd-length text that starts one byte late would pad into the next
// value's byte: its channel write is refused and nothing is sent. The same
// text of even length goes out and reads back.
TEST(OddAddress, TextWriteThatWouldPadIntoANeighbourIsRefused) {
    for (int length : {3, 4}) {
        SCOPED_TRACE(length);
        BlobDevice device;
        device.areas.push_back(ByteArea());
        device.channels.push_back(MakeChannel(0, 21, kCodeText, length));
        device.channels[0].physical_address = 10;
        StationLine wire;
        wire.station.holding[12] = 0x5A5A;
        Rig rig;
        rig.Start(device, wire.line, DT_TEXT);
        char text[] = "ABC";
        const int result = rig.driver->WriteChannel(0, DT_TEXT, text);
        if (length == 3) {
            EXPECT_EQ(result, kResultNotReady);
            EXPECT_TRUE(wire.line.Sent().empty());
            continue;
        }
        ASSERT_EQ(result, kResultDone);
        EXPECT_EQ(wire.station.holding[12] & 0x00FF, 0x5A); // the neighbour's low byte
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        EXPECT_STREQ(rig.db.Channel(0)->text.c_str(), "ABC");
    }
}

struct TextCase {
    const char* name;
    uint32_t kind;
    int address;
    int length;
    uint8_t string_order;
    std::vector<uint16_t> registers; // from HR10
    Bytes head;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class TextSpan : public ::testing::TestWithParam<TextCase> {};

// A text is requested with every register its bytes touch and reads all its
// bytes; HR13 on holds a neighbour's "Z" that must not show.
TEST_P(TextSpan, ReadsEveryByteOfTheText) {
    const TextCase& c = GetParam();
    BlobDevice device;
    device.property.string_order = c.string_order;
    device.areas.push_back(c.kind == kKindBytePairsOddLate ? ByteArea()
                                                           : SimpleArea("HR", 3, 16, c.kind));
    device.channels.push_back(MakeChannel(0, c.address, kCodeText, c.length));
    device.channels[0].physical_address = 10; // HR10 holds the text's first byte
    StationLine wire;
    for (size_t i = 0; i < c.registers.size(); ++i) {
        wire.station.holding[10 + i] = c.registers[i];
    }
    wire.station.holding[10 + c.registers.size()] = 0x5A5A;
    Rig rig;
    rig.Start(device, wire.line, DT_TEXT);
    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
    EXPECT_EQ(wire.Heads(), std::vector<Bytes>{c.head});
    EXPECT_STREQ(rig.db.Channel(0)->text.c_str(), c.text.c_str());
}

const TextCase kTexts[] = {
    {"OddAddressFourBytes",
     kKindBytePairsOddLate,
     21,
     4,
     1,
     {0x0041, 0x4243, 0x4400},
     {0x01, 0x03, 0x00, 0x0A, 0x00, 0x03},
     "ABCD"},
    {"EvenAddressFourBytes",
     kKindBytePairsOddLate,
     20,
     4,
     1,
     {0x4142, 0x4344},
     {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02},
     "ABCD"},
    {"OddAddressThreeBytes",
     kKindBytePairsOddLate,
     21,
     3,
     1,
     {0x0041, 0x4243},
     {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02},
     "ABC"},
    {"OneByte", kKindWords, 10, 1, 1, {0x4100}, {0x01, 0x03, 0x00, 0x0A, 0x00, 0x01}, "A"},
    {"OddLength",
     kKindWords,
     10,
     3,
     1,
     {0x4142, 0x4300},
     {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02},
     "ABC"},
    {"OddLengthSwapped",
     kKindWords,
     10,
     3,
     0,
     {0x4241, 0x0043},
     {0x01, 0x03, 0x00, 0x0A, 0x00, 0x02},
     "ABC"},
};
INSTANTIATE_TEST_SUITE_P(Texts, TextSpan, ::testing::ValuesIn(kTexts), fieldlink_test::CaseName());

// What a channel write of an odd-length text puts on the wire reads back
// whole, in either byte order.
TEST(OddLengthText, ReadsBackAsWritten) {
    for (uint8_t order : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int{order});
        BlobDevice device;
        device.property.string_order = order;
        device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
        device.channels.push_back(MakeChannel(0, 10, kCodeText, 3));
        StationLine wire;
        Rig rig;
        rig.Start(device, wire.line, DT_TEXT);
        char text[] = "ABC";
        ASSERT_EQ(rig.driver->WriteChannel(0, DT_TEXT, text), kResultDone);
        EXPECT_EQ(wire.station.holding[10], order == 1 ? 0x4142 : 0x4241);
        EXPECT_EQ(wire.station.holding[11], order == 1 ? 0x4300 : 0x0043);
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        EXPECT_STREQ(rig.db.Channel(0)->text.c_str(), "ABC");
    }
}

} // namespace
} // namespace plugin_test
