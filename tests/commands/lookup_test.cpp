/*
 * Checks the parser's small lookups one at a time: names to command, area and type codes, text to
 * addresses and numbers, rounding, name generation, access to variables and the block limits. The
 * list and pattern commands depend on these rules, so a change here shows up in their results too.
 * Most lookups return a code of zero or more on success and a negative one on failure, but some,
 * such as GetAddress and ToInt, can return negative results that are valid values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "commands/name_tables.h"
#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

TEST(NameTables, NamesAndDisplayNames) {
    EXPECT_STREQ(commands[3], "readblock");
    // A position in this table plus 80 gives the type code: WUB at 3 is 83. Bit types use their
    // position directly, so BT31 is 31. Reordering a table would change the codes.
    EXPECT_STREQ(g_data_type_for_cmd[3], "WUB");
    EXPECT_STREQ(g_bit_data_type_for_cmd[31], "BT31");
    // display names are stored as UTF-8 exactly as written
    EXPECT_STREQ(g_data_type_for_orva[9], "32\xe4\xbd\x8d \xe6\xb5\xae\xe7\x82\xb9\xe6\x95\xb0");
    EXPECT_STREQ(g_data_type_for_orva[10], "ASCII\xe5\xad\x97\xe7\xac\xa6\xe4\xb8\xb2");
    // The literal is split because a hex escape takes in every hex digit that follows; joined,
    // \xac and 07 would be read as one escape.
    EXPECT_STREQ(g_bitdata_type_for_orva[7], "\xe9\x80\x9a\xe9\x81\x93\xe7\x9a\x84\xe7\xac\xac"
                                             "07\xe4\xbd\x8d");
    EXPECT_EQ(binaryDelims[2].open, '<');
    EXPECT_EQ(binaryDelims[3].close, ')');
}

// Names match in any letter case but must match in full, so a trailing blank is enough to miss.
TEST(Lookups, CommandType) {
    ParserRig rig;
    const std::pair<const char*, command_t> cases[] = {
        {"READP", 1},   {"ReadP", 1}, {"writeblock", 7}, {"read", 0},
        {"readp ", -1}, {"reed", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        // Starting at 42 shows that a failed lookup also writes the output, setting it to -1.
        command_t type = 42;
        EXPECT_EQ(rig.parser->GetCommandType(c.first, type), c.second < 0 ? -1 : 0) << c.first;
        EXPECT_EQ(type, c.second) << c.first;
    }
    // a NUL inside a name is part of it, not its end
    command_t type = 0;
    // The explicit length keeps the NUL in the string; a comparison that stopped at it would find
    // the valid name read.
    EXPECT_EQ(rig.parser->GetCommandType(std::string("read\0x", 6), type), -1);
    EXPECT_EQ(rig.parser->GetDataType(std::string("WUB\0", 4), 0), -4);
}

// The result is the area's index in the register map. Text that names no area may name a text
// variable holding the area name, as where does with hr.
TEST(Lookups, AreaByNameOrTextVariable) {
    ParserRig rig;
    rig.db.CreateText("where", "hr");
    rig.db.CreateInt("number", 3);
    const std::pair<const char*, int> cases[] = {
        {"HR", 0}, {"hr", 0}, {"c", 2}, {"where", 0}, {"H", -2}, {"HRX", -2}, {"", -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.parser->GetChlType(c.first), c.second) << c.first;
    }
    ParserRig empty(std::vector<RegisterMapInfo>{});
    EXPECT_EQ(empty.parser->GetChlType("HR"), -2);
}

TEST(Lookups, Address) {
    ParserRig rig;
    rig.db.CreateInt("ivar", 7);
    rig.db.CreateDouble("dvar", 7.5);
    rig.db.CreateText("tvar", "33x");
    // Literals are read as leading decimal digits, so 0x10 stops at the x and gives 0. Double
    // variables are rounded, 7.5 to 8, and text too large for an int stops at the limit. The
    // lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    const std::pair<const char*, int> cases[] = {
        {"0x10", 0},
        {"12abc", 12},
        {"abc", 0},
        {"-5", -5},
        {"ivar", 7},
        {"dvar", 8},
        {"tvar", 33},
        {"", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.parser->GetAddress(c.first, 0), c.second) << c.first;
    }
    // The second argument is an area index, and one outside the map is refused before the text
    // matters.
    EXPECT_EQ(rig.parser->GetAddress("1", -1), -2);
    EXPECT_EQ(rig.parser->GetAddress("1", 4), -2);
}

TEST(Lookups, DataType) {
    ParserRig rig;
    // Bit names need exactly two digits from 00 to 31, so BT7 and BT32 are refused.
    const std::pair<const char*, int> cases[] = {
        {"wub", 83},  {"BUB", 80},  {"DF", 89},  {"bt07", 7},  {"BT00", 0},
        {"BT31", 31}, {"BT32", -4}, {"BT7", -4}, {"WUBX", -4}, {"", -4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.parser->GetDataType(c.first, 0), c.second) << c.first;
    }
    EXPECT_EQ(rig.parser->GetDataType("WUB", 9), -2);
}

// The length depends on the previous item, since bits of one register share it. A bit adds a
// register when it is bit 0 or follows a wider type such as 83; bit 6 after bit 5 adds 0.
TEST(Lookups, DataLengthAndDatabaseType) {
    ParserRig rig;
    struct Case {
        int previous, code, expected;
    };
    const Case cases[] = {
        {64, 83, 1}, {64, 86, 2}, {64, 89, 2},  {64, 0, 1},  {64, 5, 0},
        {83, 5, 1},  {5, 6, 0},   {64, 90, -5}, {80, 80, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.parser->GetDataLen(0, c.previous, c.code), c.expected)
            << c.previous << " " << c.code;
    }
    EXPECT_EQ(rig.parser->GetDataBaseType(89), 2);
    EXPECT_EQ(rig.parser->GetDataBaseType(90), 3);
    EXPECT_EQ(rig.parser->GetDataBaseType(83), -2);
}

// Halves round away from zero. Values above the signed range keep their unsigned 32-bit pattern:
// 3000000000 - 4294967296 = -1294967296. Larger ones end at all bits set, which is -1, while large
// negative ones stop at the minimum.
TEST(Lookups, ToInt) {
    ParserRig rig;
    const std::pair<double, int32_t> cases[] = {
        {1.5, 2},
        {-1.5, -2},
        {0.49, 0},
        {2.5, 3},
        {-2.5, -3},
        {3000000000.0, -1294967296},
        {1e20, -1},
        {-1e20, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.parser->ToInt(c.first), c.second) << c.first;
    }
}

// The trailing digits are counted up and keep their width until they overflow it: tag08 leads to
// tag10, t9 to t10. The twenty nines exceed 64 bits, so the number cannot pass through a built-in
// integer. A name needs both a leading part and trailing digits.
TEST(Lookups, GenerateNames) {
    ParserRig rig;
    struct Case {
        std::string first;
        int count;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"tag08", 3, {"tag08", "tag09", "tag10"}},
        {"t9", 2, {"t9", "t10"}},
        {"tag099", 2, {"tag099", "tag100"}},
        {"x99999999999999999999", 2, {"x99999999999999999999", "x100000000000000000000"}},
        {"abc", 2, {}},
        {"123", 2, {}},
        {"", 2, {}},
        {"a1", 0, {}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone even when no name is generated.
        std::vector<std::string> names{"stale"};
        EXPECT_EQ(rig.parser->GenerateNames(c.first, names, c.count),
                  static_cast<int>(c.names.size()))
            << c.first;
        EXPECT_EQ(names, c.names) << c.first;
    }
    std::vector<std::string> names;
    // Names are cut to 1023 characters, which here removes the digit, yet two names are still
    // returned.
    const std::string long_name = std::string(2000, 'p') + "1";
    ASSERT_EQ(rig.parser->GenerateNames(long_name, names, 2), 2);
    EXPECT_EQ(names[0], std::string(1023, 'p'));
    EXPECT_EQ(names[1].size(), 1023u);
}

// An expected type of -2 accepts a variable of any type. The result is 0 even for abc, so a caller
// that must detect a missing number has to look at the value, not the return code.
TEST(Lookups, GetValueFromVariablesAndLiterals) {
    ParserRig rig;
    rig.db.CreateInt("ivar", 7);
    rig.db.CreateDouble("dvar", 2.25);
    rig.db.CreateText("tvar", "3.5 volts");
    struct Case {
        const char* text;
        int expected_type;
        double value;
        const char* value_text;
    };
    const Case cases[] = {
        {"12.5", -2, 12.5, "12.5"},
        {"abc", -2, -1.0, "abc"}, // no number: the value stays as it was
        {"ivar", -2, 7.0, ""},
        {"dvar", -2, 2.25, ""},
        {"tvar", -2, 3.5, "3.5 volts"},
        // a variable of another type than expected: the text itself is read
        {"dvar", 3, -1.0, "dvar"},
        {"tvar", 3, 3.5, "3.5 volts"},
        {"4", 2, 4.0, "4"},
    };
    for (const Case& c : cases) {
        double value = -1.0;
        std::string text;
        EXPECT_EQ(rig.parser->GetValue(c.text, c.expected_type, value, text), 0);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(text, c.value_text) << c.text;
    }
}

// The variable's type selects what is stored: an integer takes the rounded number, a double the
// number itself, a text variable the text.
TEST(Lookups, SetValueByVariableType) {
    ParserRig rig;
    rig.db.CreateInt("ivar");
    rig.db.CreateDouble("dvar");
    rig.db.CreateText("tvar", "old");
    rig.parser->SetValue("ivar", 2.5, "x");
    rig.parser->SetValue("dvar", 2.5, "x");
    rig.parser->SetValue("tvar", 2.5, "x");
    // Clears the count of the three stores above, so the check at the end sees just the unknown
    // name.
    rig.db.ResetCounters();
    rig.parser->SetValue("nosuch", 2.5, "x");
    int i = 0;
    double d = 0.0;
    std::string t;
    ASSERT_TRUE(rig.db.ReadInt("ivar", i) && rig.db.ReadDouble("dvar", d) &&
                rig.db.ReadText("tvar", t));
    EXPECT_EQ(i, 3);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(t, "x");
    EXPECT_EQ(rig.db.name_store_calls(), 0);
}

// Both limit lists start from the map, one entry per area. SetMaxBlock takes the write limits
// first and the read limits second, and refuses lists whose size differs from the number of areas
// without changing the read limits.
TEST(ParserObject, LimitsFromTheMapAndSetMaxBlock) {
    ParserRig rig(
        {MakeArea("A", 3, 16, 9, 120), MakeArea("B", 1, 15, 0, 2000), MakeArea("C", 3, 16, 9, 64)});
    const std::vector<int32_t> seeded{120, 2000, 64};
    EXPECT_EQ(rig.parser->GetReadLimits(), seeded);
    EXPECT_EQ(rig.parser->GetWriteLimits(), seeded);
    EXPECT_EQ(rig.parser->SetMaxBlock({1, 2}, {3, 4}), -8);
    EXPECT_EQ(rig.parser->SetMaxBlock({1, 2, 3}, {4, 5}), -8);
    EXPECT_EQ(rig.parser->GetReadLimits(), seeded);
    EXPECT_EQ(rig.parser->SetMaxBlock({1, 2, 3}, {4, 5, 6}), 0);
    EXPECT_EQ(rig.parser->GetReadLimits(), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(rig.parser->GetWriteLimits(), (std::vector<int32_t>{1, 2, 3}));

    ParserRig empty(std::vector<RegisterMapInfo>{});
    EXPECT_TRUE(empty.parser->GetReadLimits().empty());
    EXPECT_EQ(empty.parser->SetMaxBlock({}, {}), 0);
}
