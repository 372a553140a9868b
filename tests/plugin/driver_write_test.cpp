/*
 * Sends values through WriteChannel to a simulated station and checks the code returned, whether
 * the serial line carried anything, and what the station's holding registers contain afterwards.
 * The Write tests share one device whose channels differ in access, area and type; the other tests
 * build their own device, station and rig, mostly a new set for each case. Where a value must also
 * read back, the test collects after the write and compares the text in the rig's database, so the
 * result has passed through the station's registers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// The values are positions in device.channels, so they hold only while SetUp pushes the channels
// in this order. A channel inserted before the end shifts those after it.
enum Fixture : int {
    kReadWrite = 0,
    kReadOnly = 1,
    kWriteOnly = 2,
    kShortText = 3,
    kInUnwritableArea = 4,
    kOutsideTheMap = 5,
    kText = 6,
};

class Write : public ::testing::Test {
protected:
    void SetUp() override {
        BlobDevice device;
        device.areas.push_back(SimpleArea("HR", 3, 16, 9));
        // Channel 4 lies in this area. Its write code is 255 where HR has 16, and a write there is
        // refused.
        device.areas.push_back(SimpleArea("IR", 4, 255, 9));
        device.channels.push_back(MakeChannel(0, 10, kCodeU16));
        device.channels.push_back(MakeChannel(0, 11, kCodeU16, 0, kAccessReadOnly));
        device.channels.push_back(MakeChannel(0, 12, kCodeU16, 0, kAccessWriteOnly));
        device.channels.push_back(MakeChannel(0, 13, kCodeText, 1));
        device.channels.push_back(MakeChannel(1, 14, kCodeU16));
        // Only areas 0 and 1 exist, so area index 6 points past the list.
        device.channels.push_back(MakeChannel(6, 15, kCodeU16));
        device.channels.push_back(MakeChannel(0, 20, kCodeText, 4));
        AnswerLikeStation(line, station);
        rig.Start(device, line);
    }

    // Members are destroyed in reverse order: the rig goes first, while the line and the station
    // it was started with still exist.
    MemoryStation station{1};
    FakeSerial line;
    Rig rig;
};

TEST_F(Write, RefusalsAndResults) {
    int seven = 7;
    double eight = 8.0;
    char text[] = "AB";
    struct Case {
        int channel;
        int type;
        void* value;
        int result;
        bool selected; // SelectDevice was called
        bool sent;
    };
    // The rows show the order of the checks. A channel number outside 0 to 6, a null value, a
    // read-only channel and an unusable area are refused before SelectDevice is called. The
    // unaccepted value type 4 is found only after it, so that row has selected true and sent
    // false. The two-character text for the channel of length 1 is still sent and reported done.
    const Case cases[] = {
        {-1, DT_INT, &seven, kResultNotReady, false, false},
        {7, DT_INT, &seven, kResultNotReady, false, false},
        {kReadWrite, DT_INT, nullptr, kResultNotReady, false, false},
        {kReadOnly, DT_INT, &seven, kResultNotReady, false, false},
        {kInUnwritableArea, DT_INT, &seven, kResultNotReady, false, false},
        {kOutsideTheMap, DT_INT, &seven, kResultNotReady, false, false},
        {kReadWrite, 4, &seven, kResultBadValueType, true, false},
        {kShortText, DT_TEXT, text, kResultDone, true, true},
        {kReadWrite, DT_INT, &seven, kResultDone, true, true},
        {kWriteOnly, DT_DOUBLE, &eight, kResultDone, true, true},
    };
    for (const Case& c : cases) {
        // Both counters keep growing over the whole table, so each case compares against the
        // values taken just before its own call.
        const int selects = line.select_calls;
        const size_t sent = line.Sent().size();
        EXPECT_EQ(rig.driver->WriteChannel(c.channel, static_cast<DATATYPE>(c.type), c.value),
                  c.result)
            << "channel " << c.channel << " type " << c.type;
        EXPECT_EQ(line.select_calls > selects, c.selected) << "channel " << c.channel;
        EXPECT_EQ(line.Sent().size() > sent, c.sent) << "channel " << c.channel;
    }
    EXPECT_EQ(station.holding[10], 7);
    EXPECT_EQ(station.holding[12], 8);
    // The refused writes to the read-only channel and to the unwritable area must leave the
    // registers at their addresses untouched.
    EXPECT_EQ(station.holding[11], 0);
    EXPECT_EQ(station.holding[14], 0);
    EXPECT_EQ(rig.db.calls(), 0); // the written value is the host's already
}

TEST_F(Write, TextGoesAsText) {
    char text[] = "AB";
    ASSERT_EQ(rig.driver->WriteChannel(kText, DT_TEXT, text), kResultDone);
    // Two characters share a register with the first in the high byte: 'A' is 0x41 and 'B' is
    // 0x42.
    EXPECT_EQ(station.holding[20], 0x4142);
}

TEST_F(Write, FailedExchangeIsReported) {
    int seven = 7;
    // The failures are queued before the single write, which must then return 1006 and leave the
    // register at zero.
    for (int i = 0; i < 3; ++i) {
        line.QueueSendFailure();
    }
    EXPECT_EQ(rig.driver->WriteChannel(kReadWrite, DT_INT, &seven), 1006);
    EXPECT_EQ(station.holding[10], 0);
}

// A text split into single-register writes, in every encoding, at an even
// and an odd address of a byte-addressed area and in a register area: it is
// written and reads back as written; never done without its registers.
TEST(WriteResult, SplitTextIsWrittenOrRefused) {
    struct Case {
        uint32_t kind;
        int address;
        uint8_t encoding;
        uint8_t multi_write;
    };
    std::vector<Case> cases;
    // Three encodings, two multi-write settings and three placements give 18 cases. The odd
    // address 21 is tried only in the byte-addressed kind, where it starts in the middle of a
    // register.
    for (uint8_t encoding : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        for (uint8_t multi_write : {uint8_t{0}, uint8_t{2}}) {
            cases.push_back({kKindWords, 20, encoding, multi_write});
            cases.push_back({kKindBytePairsOddLate, 20, encoding, multi_write});
            cases.push_back({kKindBytePairsOddLate, 21, encoding, multi_write});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.address << " encoding "
                                        << int{c.encoding} << " multi " << int{c.multi_write});
        BlobDevice device;
        device.property.register_multi_write = c.multi_write;
        device.property.string_encoding = c.encoding;
        testbed::BlobArea area = SimpleArea("HR", 3, 16, c.kind);
        if (c.kind == kKindBytePairsOddLate) {
            // The ratio 0.5 gives two addresses to a register: 20 and 21 both fall in register 10,
            // and 21 starts in its low byte.
            area.rules = {testbed::MakeRule(0, 65535, 0.5, 0, 0, c.kind)};
        }
        device.areas.push_back(area);
        device.channels.push_back(MakeChannel(0, c.address, kCodeText, 4));
        StationLine wire;
        Rig rig;
        rig.Start(device, wire.line, DT_TEXT);
        char text[] = "AB";
        const int result = rig.driver->WriteChannel(0, DT_TEXT, text);
        ASSERT_EQ(result, kResultDone);
        // Collecting fetches the registers from the station again, so the comparison below sees
        // what really arrived there.
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        EXPECT_STREQ(rig.db.Channel(0)->text.c_str(), "AB");
    }
}

// A channel write goes out only where the channel's width holds the value,
// and a text holds a number or nothing is sent. HR7 WUB, HR8 WB, HR9 WD,
// HR10 DUB.
TEST(WriteValue, OnlyWhatTheChannelHoldsIsSent) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    // Channel n starts at register 7 + n, and the checks below compute the register that way. The
    // 32-bit channel comes last because it takes two registers, 10 and 11.
    device.channels = {MakeChannel(0, 7, kCodeU16), MakeChannel(0, 8, kCodeS16),
                       MakeChannel(0, 9, kCodeBcd16), MakeChannel(0, 10, kCodeU32)};
    struct Case {
        int channel;
        DATATYPE type;
        double number; // as an int for DT_INT
        const char* text;
        int result;
        std::vector<uint16_t> registers; // from the channel's on; empty: nothing sent
    };
    const double nan = std::nan("");
    // Limits apply after rounding: "4.6" goes as 5, while 65535.5 would become 65536 and is
    // refused. The width counts, not the sign: -1 fits the unsigned channel as 0xFFFF, and 40000
    // fits the signed one as 0x9C40, but -32769 fits no 16 bits. The BCD channel has four digits,
    // so 9999 goes as 0x9999 and 10000 is refused.
    const Case cases[] = {
        {0, DT_TEXT, 0, "42", kResultDone, {42}},
        {0, DT_TEXT, 0, "4.6", kResultDone, {5}},
        {0, DT_TEXT, 0, "abc", kResultNotReady, {}},
        {0, DT_TEXT, 0, "", kResultNotReady, {}},
        {0, DT_TEXT, 0, "70000", kResultNotReady, {}},
        {0, DT_INT, 70000, nullptr, kResultNotReady, {}},
        {0, DT_INT, -1, nullptr, kResultDone, {0xFFFF}},
        {0, DT_DOUBLE, 65535.5, nullptr, kResultNotReady, {}},
        {0, DT_DOUBLE, nan, nullptr, kResultNotReady, {}},
        {1, DT_DOUBLE, 40000, nullptr, kResultDone, {0x9C40}},
        {1, DT_DOUBLE, -32769, nullptr, kResultNotReady, {}},
        {2, DT_INT, 9999, nullptr, kResultDone, {0x9999}},
        {2, DT_INT, 10000, nullptr, kResultNotReady, {}},
        {3, DT_DOUBLE, 4294967295.0, nullptr, kResultDone, {0xFFFF, 0xFFFF}},
        {3, DT_DOUBLE, 4294967296.0, nullptr, kResultNotReady, {}},
    };
    StationLine wire;
    Rig rig;
    rig.Start(device, wire.line);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " type " << c.type << " "
                                        << (c.text != nullptr ? c.text : "") << c.number);
        for (size_t r = 7; r < 12; ++r) {
            // Registers 7 to 11 get a filler before each case, so a value left by an earlier case
            // cannot pass for this one's.
            wire.station.holding[r] = 0x5555;
        }
        const size_t sent = wire.line.Sent().size();
        int integer = static_cast<int>(c.number);
        double number = c.number;
        std::string text = c.text != nullptr ? c.text : "";
        // The pointer must lead to the type that c.type announces, since WriteChannel gets only a
        // void pointer. It points into locals of this iteration, which outlive the call.
        void* value = c.type == DT_INT      ? static_cast<void*>(&integer)
                      : c.type == DT_DOUBLE ? static_cast<void*>(&number)
                                            : static_cast<void*>(&text[0]);
        EXPECT_EQ(rig.driver->WriteChannel(c.channel, c.type, value), c.result);
        EXPECT_EQ(wire.line.Sent().size() > sent, !c.registers.empty());
        for (size_t i = 0; i < c.registers.size(); ++i) {
            EXPECT_EQ(wire.station.holding[static_cast<size_t>(7 + c.channel) + i], c.registers[i]);
        }
    }
    // the text "42" into WUB at HR7, as the station sees it
    char text[] = "42";
    ASSERT_EQ(rig.driver->WriteChannel(0, DT_TEXT, text), kResultDone);
    // Station 1, function 0x10 (write multiple registers), start register 7, one register, two
    // data bytes, then 0x002A, which is 42. WithCrc adds the checksum.
    EXPECT_EQ(wire.line.Sent().back(),
              fieldlink_test::WithCrc({0x01, 0x10, 0x00, 0x07, 0x00, 0x01, 0x02, 0x00, 0x2A}));
}

// A number written to a text channel goes as its shortest decimal text where
// the channel's bytes hold it, and is refused with nothing sent where they do
// not. A 4-byte text at HR20, in one byte a character and in UTF-16.
TEST(WriteValue, NumberToTextChannelGoesAsItsText) {
    struct Case {
        uint8_t encoding;
        DATATYPE type;
        double number;    // as an int for DT_INT
        const char* text; // read back; nullptr: refused, nothing sent
        std::vector<uint16_t> registers;
    };
    const double nan = std::nan("");
    // Four bytes hold four characters in encoding 0 but two in encoding 1, so -123 just fits the
    // first and 123 is refused in the second. Bytes left over are sent as zeros: "2.5" becomes
    // 0x322E, 0x3500. NaN and infinity are refused although their usual three-letter names would
    // fit.
    const Case cases[] = {
        {0, DT_INT, 42, "42", {0x3432, 0x0000}},
        {0, DT_INT, -123, "-123", {0x2D31, 0x3233}},
        {0, DT_INT, 12345, nullptr, {}},
        {0, DT_DOUBLE, 2.5, "2.5", {0x322E, 0x3500}},
        {0, DT_DOUBLE, 0.1, "0.1", {0x302E, 0x3100}},
        {0, DT_DOUBLE, 7.0, "7", {0x3700, 0x0000}},
        {0, DT_DOUBLE, 1.0 / 3.0, nullptr, {}},
        {0, DT_DOUBLE, 1e20, nullptr, {}},
        {0, DT_DOUBLE, nan, nullptr, {}},
        {0, DT_DOUBLE, INFINITY, nullptr, {}},
        {1, DT_INT, 42, "42", {0x0034, 0x0032}},
        {1, DT_DOUBLE, 9.0, "9", {0x0039, 0x0000}},
        {1, DT_INT, 123, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << int{c.encoding} << " type " << c.type
                                        << " value " << c.number);
        BlobDevice device;
        device.property.string_encoding = c.encoding;
        device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
        device.channels = {MakeChannel(0, 20, kCodeText, 4)};
        StationLine wire;
        // The filler shows that the zero padding is really written: for 42 the second register
        // must change from 0x5555 to 0.
        wire.station.holding[20] = 0x5555;
        wire.station.holding[21] = 0x5555;
        Rig rig;
        rig.Start(device, wire.line, DT_TEXT);
        const size_t sent = wire.line.Sent().size();
        int integer = static_cast<int>(c.number);
        double number = c.number;
        void* value = c.type == DT_INT ? static_cast<void*>(&integer) : static_cast<void*>(&number);
        const int result = rig.driver->WriteChannel(0, c.type, value);
        // A refused value leaves nothing to read back, so the case ends after checking that no
        // bytes went out.
        if (c.text == nullptr) {
            EXPECT_EQ(result, kResultNotReady);
            EXPECT_EQ(wire.line.Sent().size(), sent);
            continue;
        }
        ASSERT_EQ(result, kResultDone);
        EXPECT_EQ(wire.station.holding[20], c.registers[0]);
        EXPECT_EQ(wire.station.holding[21], c.registers[1]);
        ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
        EXPECT_STREQ(rig.db.Channel(0)->text.c_str(), c.text);
    }
}

} // namespace
} // namespace plugin_test
