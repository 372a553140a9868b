// What a station file's rules make of requests, and the rules read back from
// what they write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sim/station_file.h"
#include "tools/sim/station_rules.h"

namespace {

using fieldlink_sim::StationRules;
using Json = nlohmann::ordered_json;

// Builds an eight-byte request for station 1: function, then address and quantity with the high
// byte first, so address 5000 becomes 0x13, 0x88. For functions 5 and 6 the last pair holds the
// value to write, not a count. The two checksum bytes stay zero, so the verdicts here can't depend
// on a valid checksum.
std::vector<unsigned char> Request(int function, int address, int quantity) {
    return {1,
            static_cast<unsigned char>(function),
            static_cast<unsigned char>(address >> 8),
            static_cast<unsigned char>(address & 0xFF),
            static_cast<unsigned char>(quantity >> 8),
            static_cast<unsigned char>(quantity & 0xFF),
            0,
            0};
}

// EXPECT_TRUE is used because ASSERT_TRUE needs a function that returns void. A text that is
// refused therefore marks the test as failed, and the test goes on with whatever rules were filled
// in.
StationRules Rules(const char* text) {
    fieldlink_sim::StationDescription station;
    std::string error;
    EXPECT_TRUE(fieldlink_sim::ReadStationJson(Json::parse(text), station, error)) << error;
    return station.rules;
}

TEST(StationRules, AnswerHolesLimitsAndWriteFunctionsAsDeclared) {
    const StationRules rules = Rules(R"({"holes": {"holding": [[100, 199], [5000, 5000]],
                                                   "coils": [[8, 9]]},
                                         "largest_request": {"holding": 50, "coils": 800},
                                         "write_functions": [16, 15],
                                         "read_functions": [1, 3, 4]})");
    // Verdict 0 lets the request through; 1, 2 and 3 are the Modbus exceptions for function,
    // address and value. Holes count with both ends: 50 registers from 50 end at 99 and pass, 50
    // from 51 reach 100 and get 2. A hole or limit binds its own table only, so input registers
    // pass at 100 and even with 126 at once. Function 16 shares the holding rules, and 6, 5 and 2
    // get 1 because the lists leave them out.
    struct Case {
        int function, address, quantity, verdict;
    } cases[] = {
        {3, 0, 50, 0},     {3, 0, 51, 3},  {3, 50, 50, 0},   {3, 51, 50, 2},    {3, 99, 1, 0},
        {3, 100, 1, 2},    {3, 199, 1, 2}, {3, 200, 50, 0},  {3, 4999, 2, 2},   {3, 5001, 50, 0},
        {4, 100, 125, 0},  {4, 0, 126, 0}, {1, 0, 8, 0},     {1, 0, 9, 2},      {1, 10, 800, 0},
        {1, 10, 801, 3},   {4, 8, 125, 0}, {6, 10, 1234, 1}, {5, 0, 0xFF00, 1}, {16, 10, 1, 0},
        {16, 199, 1, 2},   {16, 0, 51, 3}, {15, 8, 1, 2},    {15, 0, 8, 0},     {2, 0, 1, 1},
        {2, 100, 2000, 1},
    };
    for (const auto& c : cases) {
        const auto request = Request(c.function, c.address, c.quantity);
        EXPECT_EQ(fieldlink_sim::RuleVerdict(rules, request.data(), 8), c.verdict)
            << "function " << c.function << " at " << c.address << " x " << c.quantity;
    }
    // "beyond" changes only the answer to a request over the limit: 61 registers against 60 give
    // kRuleSilence where the rules above gave 3.
    const StationRules silent = Rules(R"({"largest_request": {"input": 60, "beyond": "silence"}})");
    const auto large = Request(4, 0, 61);
    EXPECT_EQ(fieldlink_sim::RuleVerdict(silent, large.data(), 8), fieldlink_sim::kRuleSilence);
    const auto write = Request(6, 0, 1);
    EXPECT_EQ(fieldlink_sim::RuleVerdict(silent, write.data(), 8), 0) << "every write by default";
}

TEST(StationRules, ReadBackWhatTheyWrite) {
    const char* text = R"({"holes": {"discrete": [[0, 9]], "input": [[300, 301]]},
                           "largest_request": {"discrete": 100, "holding": 7, "beyond": "silence"},
                           "write_functions": [6], "read_functions": [2, 3],
                           "reply_delay_ms": 12, "reply_jitter_ms": 3,
                           "request_gap_ms": 40})";
    const StationRules rules = Rules(text);
    Json written = Json::object();
    fieldlink_sim::WriteStationRules(rules, written);
    // Objects of ordered_json compare with their key order, so WriteStationRules must write the
    // keys in the order of this text as well as with the same values.
    EXPECT_EQ(written, Json::parse(text));
    Json none = Json::object();
    fieldlink_sim::WriteStationRules(StationRules{}, none);
    EXPECT_EQ(none, Json::object()) << "the defaults write nothing";
}

TEST(StationRules, RefuseWhatNoStationCouldDo) {
    // Each error is a fragment looked up in the full message. It pins the path to the bad entry,
    // with its index in a list, and not the whole wording.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"holes": {"holding": [[10, 5]]}})", "holes.holding[0]: must be [first, last]"},
        {R"({"holes": {"registers": []}})", "holes.registers"},
        {R"({"largest_request": {"holding": 126}})", "largest_request.holding: 126 is not"},
        {R"({"largest_request": {"coils": 0}})", "largest_request.coils: 0 is not"},
        {R"({"largest_request": {"beyond": "never"}})", "\"never\" is not exception or silence"},
        {R"({"write_functions": [3]})", "write_functions[0]: must be one of 5, 6, 15, 16"},
        {R"({"write_functions": 16})", "write_functions: must be a list"},
        {R"({"read_functions": [5]})", "read_functions[0]: must be one of 1, 2, 3, 4"},
        {R"({"reply_delay_ms": -1})", "reply_delay_ms: -1 is not"},
    };
    for (const auto& c : cases) {
        fieldlink_sim::StationDescription station;
        std::string error;
        EXPECT_FALSE(fieldlink_sim::ReadStationJson(Json::parse(c.json), station, error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " -> " << error;
    }
}

} // namespace
