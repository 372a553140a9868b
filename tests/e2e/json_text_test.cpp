// The tools' JSON text against nlohmann's dump of the same values: the same
// characters, with numbers no longer than needed to read back the same.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "testbed/memory_rtdb.h"
#include "tools/channel_values.h"
#include "tools/json_text.h"

namespace fieldlink_e2e {
namespace {

using fieldlink_tools::Json;

// Starts from an empty string because AppendJsonDouble adds to what is there; the result is then
// the number's text and nothing else.
std::string Double(double value) {
    std::string out;
    fieldlink_tools::AppendJsonDouble(out, value);
    return out;
}

// Same wrapping for AppendJsonNumber, which differs from AppendJsonDouble where the tests below
// show it: a value that came from a float gets the float's short text, and the non-finite become
// strings instead of null.
std::string Number(double value) {
    std::string out;
    fieldlink_tools::AppendJsonNumber(out, value);
    return out;
}

// Our text and nlohmann's: the same, or ours is no longer and reads back as
// the same number (its digit generator is not always the shortest).
void ExpectSameNumber(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) {
        return;
    }
    // A shorter text is welcome, a longer one is a failure; the parse below then makes sure that
    // no digit that matters was dropped.
    EXPECT_LE(ours.size(), theirs.size()) << ours << " vs " << theirs;
    EXPECT_EQ(Json::parse(ours), Json::parse(theirs)) << ours << " vs " << theirs;
}

TEST(JsonText, DoublesAsTheDocumentWritesThem) {
    // These are compared character for character, so the layout counts as well as the value: the
    // sign of -0.0, the ".0" of whole numbers, and where plain digits give way to an exponent.
    // 5e-324 is the smallest double above zero.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -2.5,
                            0.1,
                            1e-4,
                            1.5e-5,
                            123.456,
                            1e15,
                            1e16,
                            1e21,
                            1.5e300,
                            5e-324,
                            12345678.9,
                            2000.0,
                            0.001,
                            -1e-7,
                            1e100,
                            123456789012345.6};
    for (const double value : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Double(value), Json(value).dump());
    }
    // ages to 0.1 ms and cycle times to the microsecond take a shorter way
    for (int64_t step = 1; step < 2000000000000; step = step * 7 + 3) {
        // One decimal for the ages, three for the cycle times. Step 73, for example, gives 7.3 and
        // 0.073, and step 10 gives 1.0 and 0.01. The step grows about sevenfold each time, so some
        // fifteen steps cover the range.
        for (const double scale : {10.0, 1000.0}) {
            const double value = static_cast<double>(step) / scale;
            SCOPED_TRACE(value);
            EXPECT_EQ(Double(value), Json(value).dump());
            EXPECT_EQ(Double(-value), Json(-value).dump());
        }
    }
    // JSON has no literal for NaN or infinity, and nlohmann dumps both as null.
    EXPECT_EQ(Double(std::nan("")), "null");
    EXPECT_EQ(Double(-std::numeric_limits<double>::infinity()), "null");
    // A fixed seed gives the same sequence on every run, so a failing value can be met again.
    std::mt19937_64 random(20261218);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value = 0;
        // Random bit patterns rather than random values: every exponent is equally likely, so very
        // small and very large numbers come up as often as ordinary ones. Patterns that are NaN or
        // infinite are passed over below.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            ExpectSameNumber(Double(value), Json(value).dump());
        }
    }
}

// A channel's numbers: floats by their own shortest text, the non-finite as
// strings, the same as NumberJson's document.
TEST(JsonText, ChannelNumbersAsNumberJson) {
    // Float literals are widened to double here, as a channel's value is. 0.1f and 0.1 are
    // therefore different doubles, and 16777217.0 (2^24 + 1) is a whole number that no float can
    // hold. 3.4028234663852886e38 is the largest float.
    const double cases[] = {229.85f,    -1.25f, 3.4028234663852886e38, 1e-40f, 0.1f, 0.1, 1e20f,
                            16777217.0, 7.0e-5f};
    for (const double value : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Number(value), fieldlink_tools::NumberJson(value).dump());
    }
    // Widened to double the float is about 229.850006; written as a double it would show those
    // extra digits.
    EXPECT_EQ(Number(229.85f), "229.85");
    EXPECT_EQ(Number(std::nan("")), "\"nan\"");
    EXPECT_EQ(Number(std::numeric_limits<double>::infinity()), "\"inf\"");
    EXPECT_EQ(Number(-std::numeric_limits<double>::infinity()), "\"-inf\"");
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // The cast keeps exactly 32 bits, the size of the float they are copied into, whatever
        // width the generator's result type has.
        const auto bits = static_cast<uint32_t>(random());
        float single = 0;
        std::memcpy(&single, &bits, sizeof single);
        // whole numbers below 1e15 go out as integers before they come here
        const bool whole = std::floor(single) == single && std::fabs(single) < 1e15f;
        if (std::isfinite(single) && !whole) {
            ExpectSameNumber(Number(single), fieldlink_tools::NumberJson(single).dump());
        }
    }
}

TEST(JsonText, StringsEscapedAsTheDocumentDoes) {
    // All of these are valid UTF-8, which they must be: dump() with its default error handler
    // throws on anything else. Broken bytes have their own table below, with the expected text
    // written out.
    const char* cases[] = {"plain",
                           "say \"hi\"",
                           "back\\slash",
                           "\b\f\n\r\t",
                           "\x01\x1b[2J\x1f",
                           "\x7f",
                           "Pumpe \xc3\x9c",
                           "\xe6\xb3\xb5\xe7\xab\x99",
                           "\xf0\x9f\x98\x80",
                           "\xc2\x9b" /* U+009B */,
                           ""};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string out;
        fieldlink_tools::AppendJsonString(out, text);
        EXPECT_EQ(out, Json(text).dump());
    }
    // bytes that are no UTF-8: each one U+FFFD, and the text stays JSON
    struct Broken {
        std::string text;
        const char* json;
    };
    // One replacement character for each byte, not for each broken sequence: the three bytes of
    // the surrogate give three. The last entry would encode a code point above U+10FFFF. The first
    // literal is split because "\xffb" would be read as one longer hex escape.
    const Broken broken[] = {
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xc3", "\"\xef\xbf\xbd\""},                                 // cut short
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                 // overlong
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // a surrogate
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : broken) {
        std::string out;
        fieldlink_tools::AppendJsonString(out, c.text);
        EXPECT_EQ(out, c.json);
        EXPECT_TRUE(Json::accept(out)) << out;
    }
}

// The values array of `run --json`, text for text against the document the
// tool used to dump, over every kind of slot.
TEST(JsonText, ChannelValuesAsTheirDocument) {
    const auto json = Json::parse(R"({
        "areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": 9}],
        "channels": [{"area": "HR", "address": 0, "type": "WUB", "name": "count"},
                     {"area": "HR", "address": 1, "type": "DF", "name": "temp \"in\""},
                     {"area": "HR", "address": 3, "type": "DF"},
                     {"area": "HR", "address": 5, "type": "STR", "string_length": 4,
                      "name": "label"},
                     {"area": "HR", "address": 7, "type": "DF"},
                     {"area": "HR", "address": 9, "type": "WUB"},
                     {"area": "HR", "address": 10, "type": "DF"}]})");
    fieldlink_tools::DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(json, device, error)) << error;
    testbed::MemoryRtdb database;
    const DATATYPE types[] = {DT_INT, DT_DOUBLE, DT_DOUBLE, DT_TEXT, DT_DOUBLE, DT_INT, DT_DOUBLE};
    for (int i = 0; i < 7; ++i) {
        database.ConfigureChannel(i, types[i]);
    }
    fieldlink_tools::ChannelFreshness freshness(7);
    const auto start = fieldlink_tools::ChannelFreshness::Clock::now();
    freshness.StartCycle();
    database.SetValueByChannel(0, 65535);
    database.SetValueByChannel(1, static_cast<double>(229.85f));
    database.SetValueByChannel(2, std::nan(""));
    std::string label("ab\x1b\n\0z", 6);
    database.SetValueByChannel(3, label);
    database.SetValueByChannel(4, 4294967295.0);
    freshness.Observe(database, start);
    freshness.StartCycle();
    database.SetValueByChannel(6, -0.125);
    freshness.Observe(database, start + std::chrono::microseconds(1500));
    const auto now = start + std::chrono::microseconds(2345678);

    fieldlink_tools::ChannelValuesWriter writer(device);
    std::string out = "stays ";
    writer.Append(out, database, freshness, now);
    Json document;
    fieldlink_tools::UpdateChannelValuesJson(document, device, database, freshness, now);
    EXPECT_EQ(out, "stays " + document.dump());
    EXPECT_NE(out.find("\"value\":229.85,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"value\":\"ab\\u001b\\n\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"age_ms\":2345.7}"), std::string::npos) << out;

    // the next cycle through the same writer: no age or value of the last stays
    freshness.StartCycle();
    database.SetValueByChannel(5, 7);
    std::string longer(1000, '\\'); // a text that takes kilobytes escaped
    database.SetValueByChannel(3, longer);
    freshness.Observe(database, now);
    const auto later = now + std::chrono::milliseconds(250);
    out.clear();
    writer.Append(out, database, freshness, later);
    fieldlink_tools::UpdateChannelValuesJson(document, device, database, freshness, later);
    EXPECT_EQ(out, document.dump());
    EXPECT_NE(out.find("\"value\":7,\"fresh\":true,\"age_cycles\":0,\"age_ms\":250.0}"),
              std::string::npos)
        << out;

    // every entry ending with a member of its own, as for several devices
    fieldlink_tools::ChannelValuesWriter named(device, "\"device\":\"pump\"");
    out.clear();
    named.Append(out, database, freshness, later);
    for (auto& value : document) {
        value["device"] = "pump";
    }
    EXPECT_EQ(out, document.dump());
}

} // namespace
} // namespace fieldlink_e2e
