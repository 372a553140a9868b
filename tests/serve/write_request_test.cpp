/*
 * Tests how a write request's channel reference is resolved against a small device whose names and
 * indexes are set to clash. The first test sends JSON bodies through ReadWriteRequest and checks
 * its status, channel and error text, and the second gives command line spellings to
 * FindChannelReference. Both build their device with the same helper, so the expected indexes in
 * both tables hang on the order of its channels.
 */
#include "tools/serve/write_request.h"

#include <gtest/gtest.h>

#include "tools/devicefile/device_file.h"

namespace {

using fieldlink_tools::Json;

// Channel 1 is named "c5" and channel 5 has no name: neither may be taken for
// the other, however the request spells it.
fieldlink_tools::DeviceModel Device() {
    // A channel's index is its place in this list: pump_on is 0, c5 is 1, the WUB word is 5 and
    // label is 6. That makes 7 the first index past the end, which both tables use, so a channel
    // added here shifts their expectations.
    const Json json = Json::parse(R"({
        "areas": [{"name": "C", "read_code": 1, "write_code": 5, "kind": 0},
                  {"name": "HR", "read_code": 3, "write_code": 16, "kind": 9}],
        "channels": [{"name": "pump_on", "area": "C", "address": 0, "type": "BIT"},
                     {"name": "c5", "area": "C", "address": 1, "type": "BIT"},
                     {"area": "C", "address": 2, "type": "BIT"},
                     {"area": "C", "address": 3, "type": "BIT"},
                     {"area": "C", "address": 4, "type": "BIT"},
                     {"area": "HR", "address": 0, "type": "WUB"},
                     {"name": "label", "area": "HR", "address": 1, "type": "STR",
                      "string_length": 4}]})");
    fieldlink_tools::DeviceModel device;
    std::string error;
    // ASSERT_TRUE would not compile here, because it returns nothing from a function that must
    // return a device.
    EXPECT_TRUE(fieldlink_tools::ReadDeviceJson(json, device, error)) << error;
    return device;
}

TEST(WriteRequest, ANumberIsAnIndexAndATextIsAName) {
    const fieldlink_tools::DeviceModel device = Device();
    struct Case {
        const char* body;
        int status;  // 0: accepted
        int channel; // when accepted
        const char* error;
    };
    const Case cases[] = {
        {R"({"channel": 5, "value": 1200})", 0, 5, ""},
        {R"({"channel": 1, "value": true})", 0, 1, ""},
        {R"({"channel": "c5", "value": "on"})", 0, 1, ""},
        {R"({"channel": "pump_on", "value": 0})", 0, 0, ""},
        {R"({"channel": "5", "value": 1200})", 404, -1, "no channel named \"5\""},
        {R"({"channel": "05", "value": 1200})", 404, -1, "no channel named \"05\""},
        {R"({"channel": " 5", "value": 1200})", 404, -1, "no channel named \" 5\""},
        {R"({"channel": "#5", "value": 1200})", 404, -1, "no channel named \"#5\""},
        {R"({"channel": 7, "value": 1})", 404, -1, "no channel number 7"},
        {R"({"channel": -1, "value": 1})", 404, -1, "no channel number -1"},
        {R"({"channel": 18446744073709551615, "value": 1})", 404, -1,
         "no channel number 18446744073709551615"},
        {R"({"channel": 5.0, "value": 1})", 400, -1, "\"channel\" is a name (a text)"},
        {R"({"channel": true, "value": 1})", 400, -1, "\"channel\" is a name (a text)"},
        // a bit's values are not a word's
        {R"({"channel": 5, "value": true})", 400, -1,
         "#5: \"true\" is for a bit; WUB takes a number"},
        {R"({"channel": "label", "value": "AB\u0000C"})", 400, -1,
         "label: \"AB\\x00C\" holds a NUL byte"},
        {R"({"channel": "label", "value": "ABC"})", 0, 6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Request and error are new for each case, so nothing left by an earlier row can satisfy a
        // later one.
        fieldlink_serve::WriteRequest request;
        std::string error;
        EXPECT_EQ(fieldlink_serve::ReadWriteRequest(c.body, device, request, error), c.status);
        if (c.status == 0) {
            EXPECT_EQ(request.channel, c.channel);
        } else {
            // Only the start of the message is compared, so an error may go on after the expected
            // text.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

// The command line: "#5" is an index, a name is a name, a plain decimal is an
// index only when spelled exactly.
TEST(WriteRequest, CommandLineReferences) {
    const fieldlink_tools::DeviceModel device = Device();
    // -1 stands for no match. Unlike in a JSON body, the text "5" finds index 5 here, while "05"
    // and "+5" find nothing.
    const std::pair<const char*, int> cases[] = {
        {"#5", 5},  {"5", 5},    {"c5", 1}, {"#0", 0},  {"pump_on", 0}, {"05", -1},  {" 5", -1},
        {"+5", -1}, {"#05", -1}, {"#", -1}, {"#7", -1}, {"", -1},       {"#-1", -1}, {"5 ", -1},
    };
    for (const auto& [text, channel] : cases) {
        EXPECT_EQ(fieldlink_tools::FindChannelReference(device, text), channel) << text;
    }
}

} // namespace
