/*
 * Checks readblock and writeblock, which repeat a bracketed pattern of types over a table of rows.
 * The parser expands pattern and row count into a flat item list, gives each item its address, and
 * for writes fills the values from a text source row by row. The result is cut at the block limit
 * as for the list commands, but a table may not cross physical ranges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

// One row is a WUB and a DF, 1 + 2 = 3 registers, so ten rows give 20 items and a length of 30.
// The table name stands on the first item and the next one is empty.
TEST(PatternCommands, ReadBlockRepeatsThePattern) {
    ParserRig rig;
    ASSERT_EQ(rig.Execute("readblock(HR,0,[WUB][DF],10,tbl,rc)"), 0);
    EXPECT_EQ(rig.result, "rc");
    ASSERT_EQ(rig.blocks.size(), 1u);
    const ScriptDynBlock& b = rig.blocks[0];
    ASSERT_EQ(b.data_types.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(b.data_types[i], i % 2 == 0 ? 83 : 89) << i;
    }
    EXPECT_EQ(b.pattern_size, 2);
    EXPECT_EQ(b.names[0], "tbl");
    EXPECT_EQ(b.names[1], "");
    // a word, then a float two registers long
    EXPECT_EQ(b.addresses[0], 0);
    EXPECT_EQ(b.addresses[1], 1);
    EXPECT_EQ(b.addresses[2], 3);
    EXPECT_EQ(b.length, 30);
    EXPECT_TRUE(b.values.empty());
}

// Each type needs its own brackets, so [WUB,DF] is looked up as one unknown type. Two rows of two
// words need four values, but line holds three, hence -6. An unknown area gives -7 here, not the
// -2 of the list commands.
TEST(PatternCommands, RefusedPatterns) {
    ParserRig rig;
    rig.db.CreateText("line", "1,2,3");
    const std::pair<std::string, int> cases[] = {
        {"readblock(HR,0,[WUB,DF],10,tbl)", -4},
        {"readblock(HR,0,[WUB],10)", -7},
        {"readblock(HR,0,WUB,10,t)", -7},
        {"readblock(HR,0,[WUB])", -6},
        {"readblock(XX,0,[WUB],1,t)", -7},
        {"readblock(HR,0,[WUB],0,t)", -7},
        {"readblock(HR,0,[DUB],750,t)", -7},
        {"readblock(HR,0,[WUB],99999999999,t)", -7},
        // a pattern of shared-register bits still may not list without bound
        {"readblock(HR,0,[BT01][BT02],100000,t)", -7},
        {"readblock(HR,0,[WUB,10,t)", -7},
        {"writeblock(HR,0,[WUB][WUB],2,line)", -6},
        {"writeblock(RO,0,[WUB],3,line)", -3},
        // every item must lie in the first item's physical range
        {"readblock(X,8,[WUB],4,t)", -7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.Execute(c.first), c.second) << c.first;
    }
    // 749 items of two registers make 1498, just under the bound that 750 reaches.
    EXPECT_EQ(rig.Execute("readblock(HR,0,[DUB],749,t)"), 0);
}

TEST(PatternCommands, WriteBlockFromATwoLineSource) {
    ParserRig rig;
    // Each line is one row of the pattern, and the line break at the end adds no further row.
    rig.db.CreateText("src", "1,2.5\r\n3,4.5\r\n");
    ASSERT_EQ(rig.Execute("writeblock(HR,0,[WUB][DF],2,src,rc)"), 0);
    EXPECT_EQ(rig.result, "rc");
    ASSERT_EQ(rig.blocks.size(), 1u);
    const ScriptDynBlock& b = rig.blocks[0];
    EXPECT_FALSE(b.is_read);
    EXPECT_EQ(b.values, (std::vector<double>{1.0, 2.5, 3.0, 4.5}));
    EXPECT_EQ(b.data_types, (std::vector<int32_t>{83, 89, 83, 89}));
    EXPECT_EQ(b.addresses, (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(b.length, 6);
}

// The last item, 7, names no variable, so its own text serves as the source row.
TEST(PatternCommands, WriteBlockTakesTheItemWhenNoTextVariable) {
    ParserRig rig;
    parameter_t parameter;
    std::string result;
    ASSERT_EQ(rig.parser->WriteBlock("HR,0,[WUB],1,7", parameter, result), 0);
    EXPECT_EQ(parameter.names, std::vector<std::string>{"7"});
}

// With a limit of 10 the first block closes at 11 registers and leaves 4. The pattern size has to
// be carried into the second block as well.
TEST(PatternCommands, LimitSplitsAPatternTable) {
    std::vector<RegisterMapInfo> areas{MakeArea("HR", 3, 16, 9, 10)};
    ParserRig rig(areas);
    ASSERT_EQ(rig.Execute("readblock(HR,0,[WUB],15,t)"), 0);
    ASSERT_EQ(rig.blocks.size(), 2u);
    EXPECT_EQ(rig.blocks[0].length, 11);
    EXPECT_EQ(rig.blocks[1].length, 4);
    EXPECT_EQ(rig.blocks[1].pattern_size, 1);
}
