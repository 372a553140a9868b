/*
 * Checks how command texts are cut into commands and arguments. Arguments pass through layered
 * cutters: an outer one cuts at commas and can hand a piece to an inner one that looks for '=' or
 * bracket groups. Items go into one vector and their levels into a second at the same index, so
 * the two must be read together. The last test covers whole texts holding several commands.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_cutter.h"
#include "commands/command_splitter.h"

using namespace OrvaDrivers;

namespace {

// The values index the cutters array in CutWith, so both must keep the same order.
enum class CutterSetup { kRead, kList, kBlock, kParentheses, kBrackets };

struct Cut {
    std::vector<std::string> items;
    std::vector<int32_t> levels;
};

// The cutter set-ups the commands use.
Cut CutWith(CutterSetup setup, const char* begin, const char* end) {
    Cut cut;
    UnaryCutter equals('=', 1);
    UnaryCutter read(',', 0, &equals);
    UnaryCutter list(',', 0);
    BinaryCutter brackets('[', ']', 2);
    UnaryCutter block(',', 1, &brackets);
    BinaryCutter parentheses('(', ')', 0);
    ICommandCutter* cutters[] = {&read, &list, &block, &parentheses, &brackets};
    cutters[static_cast<int>(setup)]->Split(begin, end, cut.items, cut.levels);
    return cut;
}

Cut CutWith(CutterSetup setup, const std::string& text) {
    return CutWith(setup, text.data(), text.data() + text.size());
}

} // namespace

TEST(Cutters, ItemsAndLevels) {
    struct Case {
        CutterSetup setup;
        std::string text;
        std::vector<std::string> items;
        std::vector<int32_t> levels;
    };
    // In the kRead set-up, level 0 marks an item cut at a comma, 1 one cut at '=', and -1 a piece
    // that went to the '=' layer and came back whole. In "HR,-5,WUB=t1", HR is plain and gets 0,
    // -5 gets -1, and WUB and t1 get 1. Empty pieces yield no item, as in ",,a,,b,".
    const Case cases[] = {
        {CutterSetup::kRead, "HR,100,WUB=t1", {"HR", "100", "WUB", "t1"}, {0, 0, 1, 1}},
        // the minus is punctuation; the '=' layer finds no '=' in it
        {CutterSetup::kRead, "HR,-5,WUB=t1", {"HR", "-5", "WUB", "t1"}, {0, -1, 1, 1}},
        {CutterSetup::kRead, "HR,100,WUB,t1", {"HR", "100", "WUB", "t1"}, {0, 0, 0, 0}},
        {CutterSetup::kBlock,
         "HR,0,[WUB][DF],10,s1,rc",
         {"HR", "0", "WUB", "DF", "10", "s1", "rc"},
         {1, 1, 2, 2, 1, 1, 1}},
        // a bracketed group holding separators stays one item
        {CutterSetup::kBlock,
         "HR,0,[WUB,DF],10,t",
         {"HR", "0", "WUB,DF", "10", "t"},
         {1, 1, 2, 1, 1}},
        // a group must be followed by a separator: at the end it is no group
        {CutterSetup::kBlock, "a,[b,c]", {"a", "[b", "c]"}, {1, 1, 1}},
        {CutterSetup::kBlock, "HR,0,[WUB,10", {"HR", "0", "[WUB", "10"}, {1, 1, 1, 1}},
        // each group ends at its own first closer followed by a separator
        {CutterSetup::kBlock, "[a,b],[c,d],e", {"a,b", "c,d", "e"}, {2, 2, 1}},
        {CutterSetup::kRead, "<a,<b,c", {"<a", "<b", "c"}, {-1, -1, 0}},
        {CutterSetup::kRead, "<a,<b>,c", {"<a,<b>", "c"}, {-1, 0}},
        {CutterSetup::kRead, "<a,x>,<b>,c", {"<a,x>", "<b>", "c"}, {-1, -1, 0}},
        {CutterSetup::kList, ",,a,,b,", {"a", "b"}, {0, 0}},
        {CutterSetup::kList, "", {}, {}},
        {CutterSetup::kBrackets, "[WUB][WB][DF]", {"WUB", "WB", "DF"}, {2, 2, 2}},
        {CutterSetup::kBrackets, "[WUB,WB]", {"WUB,WB"}, {2}},
        {CutterSetup::kBrackets, "[][WUB", {}, {}},
        {CutterSetup::kBrackets, "]x[", {}, {}},
        {CutterSetup::kParentheses, "read(HR,0,WUB=t)", {"HR,0,WUB=t"}, {0}},
        {CutterSetup::kParentheses, "read(HR,0", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Cut cut = CutWith(c.setup, c.text);
        EXPECT_EQ(cut.items, c.items);
        EXPECT_EQ(cut.levels, c.levels);
    }
}

// Texts of thousands of unclosed groups or of closers cut as their short forms do.
TEST(Cutters, LongHostileTexts) {
    constexpr size_t kRepeats = 5000;
    std::string open_groups;
    std::string closers = "HR,0,[WUB";
    // One text gets 5000 openers without a closer, the other 5000 closers behind a single group.
    // There the first closer ends WUB, and the remaining 4999 yield no items.
    for (size_t i = 0; i < kRepeats; ++i) {
        open_groups += "<,";
        closers += "]";
    }
    closers += ",1,t";
    const Cut open_cut = CutWith(CutterSetup::kRead, open_groups);
    EXPECT_EQ(open_cut.items, std::vector<std::string>(kRepeats, "<"));
    EXPECT_EQ(open_cut.levels, std::vector<int32_t>(kRepeats, -1));
    const Cut closer_cut = CutWith(CutterSetup::kBlock, closers);
    EXPECT_EQ(closer_cut.items, (std::vector<std::string>{"HR", "0", "WUB", "1", "t"}));
    EXPECT_EQ(closer_cut.levels, (std::vector<int32_t>{1, 1, 2, 1, 1}));
    const Cut pairs = CutWith(CutterSetup::kBrackets, "[a]" + std::string(kRepeats, ']') + "[b]");
    EXPECT_EQ(pairs.items, (std::vector<std::string>{"a", "b"}));
}

// An uncut text gets its level times -1. Level 3 makes this visible; with level 0 the sign would
// be lost.
TEST(Cutters, SingleItemWithoutSeparatorGetsNegatedLevel) {
    std::vector<std::string> items;
    std::vector<int32_t> levels;
    UnaryCutter cutter(',', 3);
    const std::string text = "abc";
    SplitText(cutter, text, items, levels);
    EXPECT_EQ(items, std::vector<std::string>{"abc"});
    EXPECT_EQ(levels, std::vector<int32_t>{-3});
}

// A cutter only adds to its output vectors, so a caller that reuses them must clear both; clearing
// just one would shift the levels against the items.
TEST(Cutters, AppendWithoutClearing) {
    std::vector<std::string> items{"kept"};
    std::vector<int32_t> levels{9};
    UnaryCutter cutter(',', 0);
    SplitText(cutter, std::string("a,b"), items, levels);
    EXPECT_EQ(items, (std::vector<std::string>{"kept", "a", "b"}));
    EXPECT_EQ(levels, (std::vector<int32_t>{9, 0, 0}));
}

// A slice of a longer buffer: the bracket search must stop at the slice's end
// even though a closing bracket and a separator follow in memory.
TEST(Cutters, BracketSearchStaysInsideTheSlice) {
    const char buffer[] = "a,[b],c";
    const Cut cut = CutWith(CutterSetup::kBlock, buffer, buffer + std::strlen("a,[b"));
    EXPECT_EQ(cut.items, (std::vector<std::string>{"a", "[b"}));
}

TEST(Cutters, NextPositionOfABracketGroup) {
    const std::string text = "[WUB][DF],10";
    UnaryCutter cutter(',', 1);
    bool flag = false;
    const char* last = text.data() + text.find(',');
    // last is the comma at index 9, right behind both groups. Both calls return it, so only flag
    // tells them apart; it is true before the second call, which therefore has to reset it.
    EXPECT_EQ(cutter.GetNextPos(text.data(), last, 'x', flag), last);
    EXPECT_TRUE(flag);
    // without a surrounding split only the piece itself is searched
    EXPECT_EQ(cutter.GetNextPos(text.data(), last, '[', flag), last);
    EXPECT_FALSE(flag);
}

TEST(CommandSplitter, TextsIntoCommands) {
    struct Case {
        std::string text;
        std::vector<std::string> commands;
    };
    // Behind a name, a part ended by ';' becomes a command of its own with the name repeated, even
    // when the part is empty, so "a(;;)" gives two "a()"; an empty part before ')' is dropped.
    // Text between two commands joins the next name, which is how ";read" arises.
    const Case cases[] = {
        {"readp(HR,0,WUB,1,a;HR,1,WUB,1,b)", {"readp(HR,0,WUB,1,a)", "readp(HR,1,WUB,1,b)"}},
        {"readp(a;)", {"readp(a)"}},
        {"a(;;)", {"a()", "a()"}},
        {"(a;b)", {"(b)"}},
        {"read(HR,0,WUB=t", {"read(HR,0,WUB=t)"}},
        {"x)y(1)", {"y(1)"}},
        {"write(HR,0,WUB=t);read(HR,0,WUB=u)", {"write(HR,0,WUB=t)", ";read(HR,0,WUB=u)"}},
        {"a(1)\nb(2)", {"a(1)", "\nb(2)"}},
        {")))", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The entry "old" must vanish: unlike the cutters, CutIntoCommands replaces what the
        // vector holds.
        std::vector<std::string> commands{"old"};
        CutIntoCommands(c.text, commands);
        EXPECT_EQ(commands, c.commands);
    }
    // Blanks, tabs, \v and \f go, while letter case and line breaks stay.
    EXPECT_EQ(CleanCommandText(" READ ( HR ,\t1\v)\f\r\n"), "READ(HR,1)\r\n");
}
