// The tools' checks on values: what a write may send for each data type, and
// how fresh each polled value is.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "regmap/data_type_codes.h"
#include "testbed/memory_rtdb.h"
#include "tools/channel_freshness.h"
#include "tools/devicefile/device_file.h"
#include "tools/devicefile/value_range.h"

namespace fieldlink_e2e {
namespace {

using namespace OrvaDrivers;
using fieldlink_tools::ChannelFreshness;

// The edges of every type fit; one step beyond is refused with the range.
TEST(ValueRange, EveryTypeTakesItsEdgesAndRefusesOneBeyond) {
    struct Case {
        int code;
        double low;
        double high;
        const char* refusal; // of high + 1
    };
    const Case cases[] = {
        {3, 0, 1, "2 is outside 0..1 (BT03)"},
        {kCodeBitOfBitArea, 0, 1, "2 is outside 0..1 (BIT)"},
        {kCodeU8, 0, 255, "256 is outside 0..255 (BUB)"},
        {kCodeS8, -128, 127, "128 is outside -128..127 (BB)"},
        {kCodeBcd8, 0, 99, "100 is outside 0..99 (BD)"},
        {kCodeU16, 0, 65535, "65536 is outside 0..65535 (WUB)"},
        {kCodeS16, -32768, 32767, "32768 is outside -32768..32767 (WB)"},
        {kCodeBcd16, 0, 9999, "10000 is outside 0..9999 (WD)"},
        {kCodeU32, 0, 4294967295.0, "4294967296 is outside 0..4294967295 (DUB)"},
        {kCodeS32, -2147483648.0, 2147483647.0,
         "2147483648 is outside -2147483648..2147483647 (DB)"},
        {kCodeBcd32, 0, 99999999, "100000000 is outside 0..99999999 (DD)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(fieldlink_tools::CheckNumber(c.code, c.low), "");
        EXPECT_EQ(fieldlink_tools::CheckNumber(c.code, c.high), "");
        EXPECT_NE(fieldlink_tools::CheckNumber(c.code, c.low - 1), "");
        EXPECT_EQ(fieldlink_tools::CheckNumber(c.code, c.high + 1), c.refusal);
        EXPECT_NE(fieldlink_tools::CheckNumber(c.code, c.low + 0.5), "");
    }
    EXPECT_EQ(fieldlink_tools::CheckNumber(kCodeFloat, -3.4e38), "");
    EXPECT_EQ(fieldlink_tools::CheckNumber(kCodeFloat, 3.5e38),
              "3.5e+38 is beyond the largest 32-bit float, 3.4e+38 (DF)");
}

// A value text is read by the channel's value type and checked by its data
// type; a text by its bytes in the device's encoding.
TEST(ValueRange, ChannelValuesByValueTypeAndEncoding) {
    const auto json = fieldlink_tools::Json::parse(R"({
        "areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": 9},
                  {"name": "C", "read_code": 1, "write_code": 5, "kind": 0}],
        "channels": [{"area": "HR", "address": 0, "type": "WUB"},
                     {"area": "HR", "address": 1, "type": "DUB"},
                     {"area": "HR", "address": 3, "type": "STR", "string_length": 4},
                     {"area": "C", "address": 0, "type": "BIT"}]})");
    fieldlink_tools::DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(json, device, error)) << error;
    struct Case {
        int channel;
        const char* text;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {0, "0x10", ""},
        {0, "010", ""}, // decimal, not octal
        {0, "on", "\"on\" is for a bit; WUB takes a number"},
        {0, "true", "\"true\" is for a bit; WUB takes a number"},
        {3, "on", ""},
        {3, "false", ""},
        {3, "2", "2 is outside 0..1 (BIT)"},
        {0, "-1", "-1 is outside 0..65535 (WUB)"},
        {0, "12abc", "\"12abc\" is not a number"},
        {0, "nan", "\"nan\" is not a number"},
        {1, "4294967295", ""},
        {2, "ABCD", ""},
        {2, "ABCDE", "\"ABCDE\" takes 5 bytes in GB18030, the channel holds 4 (STR)"},
        {2, "泵站", ""},
        {2, "泵站A", "\"泵站A\" takes 5 bytes in GB18030, the channel holds 4 (STR)"},
        {7, "1", "no channel 7"},
    };
    const std::string with_nul("AB\0C", 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fieldlink_tools::ChannelValue value;
        EXPECT_EQ(fieldlink_tools::ReadChannelValue(device, c.channel, c.text, value, error),
                  *c.error == '\0');
        if (*c.error != '\0') {
            EXPECT_EQ(error, c.error);
        }
    }
    fieldlink_tools::ChannelValue value;
    // the driver's text would end at the NUL, and "AB" be reported written
    EXPECT_FALSE(fieldlink_tools::ReadChannelValue(device, 2, with_nul, value, error));
    EXPECT_EQ(error, "\"AB\\x00C\" holds a NUL byte, where the text would end");
    ASSERT_TRUE(fieldlink_tools::ReadChannelValue(device, 0, "010", value, error));
    EXPECT_EQ(value.type, DT_INT);
    EXPECT_EQ(value.integer, 10);
    ASSERT_TRUE(fieldlink_tools::ReadChannelValue(device, 1, "4294967295", value, error));
    EXPECT_EQ(value.type, DT_DOUBLE);
    EXPECT_EQ(value.number, 4294967295.0);
    device.property.string_encoding = 1; // UTF-16: two bytes a character
    EXPECT_TRUE(fieldlink_tools::ReadChannelValue(device, 2, "AB", value, error));
    EXPECT_FALSE(fieldlink_tools::ReadChannelValue(device, 2, "ABC", value, error));
    EXPECT_EQ(error, "\"ABC\" takes 6 bytes in UTF-16, the channel holds 4 (STR)");
}

// A channel read in a cycle is fresh; one the next cycle did not read ages by
// cycles and by time; one never read has no age.
TEST(ChannelFreshness, AgesByCyclesAndTimeSinceTheLastGoodRead) {
    testbed::MemoryRtdb database;
    database.ConfigureChannel(0, DT_INT);
    database.ConfigureChannel(1, DT_INT);
    ChannelFreshness freshness(3); // channel 2 has no slot at all
    const auto start = ChannelFreshness::Clock::now();

    freshness.StartCycle();
    database.SetValueByChannel(0, 5);
    freshness.Observe(database, start);
    EXPECT_TRUE(freshness.ReadThisCycle(0));
    EXPECT_EQ(freshness.AgeCycles(0), 0);
    EXPECT_EQ(freshness.AgeText(0, start), "fresh");
    EXPECT_FALSE(freshness.EverRead(1));
    EXPECT_EQ(freshness.AgeCycles(1), std::nullopt);
    EXPECT_EQ(freshness.AgeText(1, start), "-");

    for (int cycle = 2; cycle <= 3; ++cycle) {
        freshness.StartCycle();
        database.SetValueByChannel(1, cycle);
        freshness.Observe(database, start + std::chrono::milliseconds(500 * cycle));
    }
    const auto now = start + std::chrono::milliseconds(2000);
    EXPECT_FALSE(freshness.ReadThisCycle(0));
    EXPECT_EQ(freshness.AgeCycles(0), 2);
    EXPECT_EQ(freshness.AgeMs(0, now), 2000.0);
    EXPECT_EQ(freshness.AgeText(0, now), "stale 2 cycles, 2000 ms");
    EXPECT_TRUE(freshness.ReadThisCycle(1));
    EXPECT_EQ(freshness.AgeMs(1, now), 500.0);
    EXPECT_FALSE(freshness.EverRead(2));
    EXPECT_FALSE(freshness.ReadThisCycle(-1));
}

// A look after each call finds the channels that call stored, wherever they
// stand and in whatever order: a block of the list's end, then its start, a
// channel stored twice, none, one the freshness does not cover.
TEST(ChannelFreshness, EveryLookFindsWhatItsCallStored) {
    testbed::MemoryRtdb database;
    for (int channel = 0; channel < 8; ++channel) {
        database.ConfigureChannel(channel, DT_INT);
    }
    ChannelFreshness freshness(6); // channels 6 and 7 are the database's alone
    const std::vector<std::vector<int>> calls = {{4, 5}, {0, 1}, {2, 2, 3}, {},
                                                 {5, 0}, {7, 3}, {6, 7},    {1, 3, 5}};
    const auto start = ChannelFreshness::Clock::now();
    for (size_t call = 0; call < calls.size(); ++call) {
        SCOPED_TRACE(call);
        freshness.StartCycle();
        for (int channel : calls[call]) {
            database.SetValueByChannel(channel, static_cast<int>(call));
        }
        freshness.Observe(database, start + std::chrono::milliseconds(call));
        for (int channel = 0; channel < 6; ++channel) {
            const bool stored = std::count(calls[call].begin(), calls[call].end(), channel) > 0;
            EXPECT_EQ(freshness.ReadThisCycle(channel), stored) << "channel " << channel;
        }
    }
    EXPECT_EQ(freshness.AgeCycles(2), 5);
    EXPECT_EQ(freshness.AgeMs(4, start + std::chrono::milliseconds(10)), 10.0);
}

} // namespace
} // namespace fieldlink_e2e
