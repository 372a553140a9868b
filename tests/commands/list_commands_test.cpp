/*
 * Checks how the parser turns the single-item and list commands (read, write, readp, readpv,
 * writep, writepv) into blocks ready for transfer. A command is looked up by name, area and data
 * type, its items are expanded into addresses, types, names and values, and the list is then cut
 * into blocks by physical range and block limit. The rig keeps the blocks and the name of the
 * result variable from the latest command, so the tests read both right after Execute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

TEST(CommandFamilies, RefusedCommands) {
    // The code tells which part was refused: -1 the command name, -2 the area, -3 a write to the
    // RO area, -4 the data type, -6 the form of the command. -7 covers values that do not fit,
    // such as two words from 65535, where the second would need address 65536.
    const std::pair<std::string, int> cases[] = {
        {"read(HR,100,WUB)", -6},
        {"read(HR,100,WUB=t1,rc)", -6},
        {"read(HR,100,WUB,t1)", -7},
        {"read(HR,100=x,WUB=t1)", -6},
        {"reed(HR,0,WUB=t)", -1},
        {"readHR,0,WUB=t", -6},
        {"read()", -6},
        {"read(XX,0,WUB=t)", -2},
        {"read(HR,0,WXB=t)", -4},
        {"read(HR,70000,WUB=t)", -7},
        {"write(RO,0,WUB=5)", -3},
        {"writep(RO,0,WUB,1,5)", -3},
        {"writepv(RO,0,WUB,1,v1)", -3},
        {"readp(HR,100,WUB,3,t1,t2)", -7},
        {"readp(HR,100,WUB,3)", -6},
        {"readp(HR,0,WUB,0,a)", -7},
        {"readp(HR,0,WUB,-1,a)", -7},
        {"readp(HR,0,WUB,1500,a)", -7},
        // huge counts are refused before anything is sized by them
        {"readp(HR,0,WUB,99999999999,a)", -7},
        {"readp(C,0,BUB,99999999999,a)", -7},
        {"readpv(HR,0,WUB,3,abc)", -7},
        {"readpv(HR,0,WUB,3,123)", -7},
        {"readp(XX,0,WUB,1,a)", -2},
        {"readp(HR,0,QQ,1,a)", -4},
        // a bit list in a kind-1 area of step 0 has no wrap
        {"readp(K1,0,BT01,2,a,b)", -7},
        {"readp(HR,65535,WUB,2,a,b)", -7},
    };
    std::vector<RegisterMapInfo> areas = StandardAreas();
    areas.push_back(MakeArea("K1", 3, 16, 1, 100, 0));
    ParserRig rig(areas);
    for (const auto& c : cases) {
        EXPECT_EQ(rig.Execute(c.first), c.second) << c.first;
    }
    std::vector<ScriptDynBlock> blocks;
    std::string result;
    // A null command text is refused with a code as well, so it must be tested before it is read.
    EXPECT_EQ(rig.parser->Execute(nullptr, blocks, result), -7);
}

TEST(CommandFamilies, ReadMakesOneBlock) {
    ParserRig rig;
    ASSERT_EQ(rig.Execute("read(HR,100,DF=t1)"), 0);
    ASSERT_EQ(rig.blocks.size(), 1u);
    const ScriptDynBlock& b = rig.blocks[0];
    EXPECT_TRUE(b.is_read);
    EXPECT_EQ(b.addresses, std::vector<int32_t>{100});
    EXPECT_EQ(b.user_addresses, std::vector<int32_t>{100});
    EXPECT_EQ(b.data_types, std::vector<int32_t>{89});
    EXPECT_EQ(b.names, std::vector<std::string>{"t1"});
    // A single read carries one 0.0 in values, whereas readp leaves values empty.
    EXPECT_EQ(b.values, std::vector<double>{0.0});
    // Length counts registers, not items: one DF takes two.
    EXPECT_EQ(b.length, 2);
    EXPECT_EQ(b.read_code, 3u);
    EXPECT_EQ(b.write_code, 16u);
    EXPECT_TRUE(rig.result.empty());
}

TEST(CommandFamilies, WriteTakesAVariableOrALiteral) {
    ParserRig rig;
    rig.db.CreateInt("v", 7);
    ASSERT_EQ(rig.Execute("write(HR,100,WUB=5)"), 0);
    EXPECT_FALSE(rig.blocks[0].is_read);
    EXPECT_EQ(rig.blocks[0].values, std::vector<double>{5.0});
    EXPECT_EQ(rig.blocks[0].names, std::vector<std::string>{"5"});
    // The variable is read while the command is parsed, so the block already holds 7.0 and not a
    // reference to v.
    ASSERT_EQ(rig.Execute("write(HR,100,WUB=v)"), 0);
    EXPECT_EQ(rig.blocks[0].values, std::vector<double>{7.0});
}

// The count says where the names end: with 3, the fourth name is the result variable and anything
// after it is ignored.
TEST(CommandFamilies, ReadPListsItemsAndResultVariable) {
    ParserRig rig;
    ASSERT_EQ(rig.Execute("readp(HR,100,WUB,3,t1,t2,t3,rc,extra)"), 0);
    EXPECT_EQ(rig.result, "rc");
    ASSERT_EQ(rig.blocks.size(), 1u);
    const ScriptDynBlock& b = rig.blocks[0];
    EXPECT_EQ(b.addresses, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(b.names, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(b.data_types, (std::vector<int32_t>{83, 83, 83}));
    EXPECT_EQ(b.lengths, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(b.length, 3);
    EXPECT_TRUE(b.values.empty());
}

// The count may come from a variable, here 3. As names are generated from the first one, the
// result variable follows directly after it.
TEST(CommandFamilies, ReadPVGeneratesNames) {
    ParserRig rig;
    rig.db.CreateInt("n", 3);
    ASSERT_EQ(rig.Execute("readpv(HR,0,WUB,n,tag07,rc)"), 0);
    EXPECT_EQ(rig.result, "rc");
    ASSERT_EQ(rig.blocks.size(), 1u);
    EXPECT_EQ(rig.blocks[0].names, (std::vector<std::string>{"tag07", "tag08", "tag09"}));
}

// ReadP is called directly and so gets the items without command name and brackets. The unit has
// 16 bits, so after BT14 and BT15 the list goes on at bit 0.
TEST(CommandFamilies, BitListWrapsAtTheUnit) {
    ParserRig rig({MakeArea("C", 3, 16, 3)});
    parameter_t parameter;
    std::string result;
    ASSERT_EQ(rig.parser->ReadP("C,0,BT14,4,a,b,c,d", parameter, result), 0);
    EXPECT_EQ(parameter.data_types, (std::vector<int32_t>{14, 15, 0, 1}));
    EXPECT_EQ(parameter.count, 4);
}

TEST(CommandFamilies, CoilListsUseTheBitCode) {
    ParserRig rig;
    ASSERT_EQ(rig.Execute("readp(C,0,WUB,12," + NameList("c", 12) + ")"), 0);
    ASSERT_EQ(rig.blocks.size(), 1u);
    // Parentheses matter here: this is twelve elements of value 64, where braces would make the
    // two elements 12 and 64.
    EXPECT_EQ(rig.blocks[0].data_types, std::vector<int32_t>(12, 64));
    EXPECT_EQ(rig.blocks[0].length, 12);
}

// User addresses 8 to 11 map to 8, 9, 100 and 101. One request cannot span that gap, so the block
// is cut there while user_addresses keeps the script's numbering.
TEST(CommandFamilies, CrossingPhysicalRangesSplitsTheBlock) {
    ParserRig rig;
    ASSERT_EQ(rig.Execute("readp(X,8,WUB,4,a,b,c,d)"), 0);
    ASSERT_EQ(rig.blocks.size(), 2u);
    EXPECT_EQ(rig.blocks[0].addresses, (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(rig.blocks[1].addresses, (std::vector<int32_t>{100, 101}));
    EXPECT_EQ(rig.blocks[1].user_addresses, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(rig.blocks[1].names, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(rig.blocks[1].length, 2);
    // running out of the ranges stops the command
    EXPECT_EQ(rig.Execute("readp(X,18,WUB,3,a,b,c)"), -7);
}

// A block is closed once its length exceeds the limit, not before. With a limit of 100 the first
// block takes addresses 0 to 100, and the remaining 150 - 101 = 49 items start at 101.
TEST(CommandFamilies, BlockLimitSplitsAfterTheItemThatPassesIt) {
    ParserRig rig;
    ASSERT_EQ(rig.Execute("readp(HR,0,WUB,150," + NameList("v", 150) + ")"), 0);
    ASSERT_EQ(rig.blocks.size(), 2u);
    EXPECT_EQ(rig.blocks[0].length, 101);
    EXPECT_EQ(rig.blocks[1].addresses.front(), 101);
    EXPECT_EQ(rig.blocks[1].length, 49);
    EXPECT_EQ(rig.blocks[1].names.back(), "v149");
}

// The estimate is count times registers per item and must stay below 1500: 750 DUB items need 1500
// and are refused, 749 need 1498 and pass.
TEST(CommandFamilies, SizeEstimateCapsAt1499) {
    ParserRig rig;
    EXPECT_EQ(rig.Execute("readp(HR,0,WUB,1499," + NameList("v", 1499) + ")"), 0);
    EXPECT_EQ(rig.Execute("readp(HR,0,WUB,1500," + NameList("v", 1500) + ")"), -7);
    EXPECT_EQ(rig.Execute("readp(HR,0,DUB,750," + NameList("v", 750) + ")"), -7);
    EXPECT_EQ(rig.Execute("readpv(HR,0,DUB,749,v1)"), 0);
}

TEST(CommandFamilies, WritePTakesValuesFromItems) {
    ParserRig rig;
    rig.db.CreateInt("v", 7);
    rig.db.CreateText("t", "12");
    ASSERT_EQ(rig.Execute("writep(HR,0,WUB,3,v,9,t,rc)"), 0);
    EXPECT_EQ(rig.result, "rc");
    ASSERT_EQ(rig.blocks.size(), 1u);
    const ScriptDynBlock& b = rig.blocks[0];
    EXPECT_FALSE(b.is_read);
    EXPECT_EQ(b.values, (std::vector<double>{7.0, 9.0, 12.0}));
    // For a write, names holds the text a value was read from; a numeric variable leaves it empty.
    EXPECT_EQ(b.names, (std::vector<std::string>{"", "9", "12"}));
    EXPECT_EQ(b.addresses, (std::vector<int32_t>{0, 1, 2}));
}

TEST(CommandFamilies, ResultNameOnlyAfterASuccessfulParse) {
    ParserRig rig;
    EXPECT_EQ(rig.Execute("readp(HR,0,WUB,2,a,b,rc)"), 0);
    EXPECT_EQ(rig.result, "rc");
    // Three names are announced but two given. Neither the result name nor the blocks of the
    // previous command may remain after the refusal.
    EXPECT_EQ(rig.Execute("readp(HR,0,WUB,3,a,b)"), -7);
    EXPECT_TRUE(rig.result.empty());
    EXPECT_TRUE(rig.blocks.empty());
}
