/*
 * Checks how the words and bits of a station's reply turn into variable values. A test creates its
 * variables, queues the raw reply on the scripted line, runs a command text and reads the
 * variables back. Both preparations must come before Run, since an unknown variable is skipped and
 * a request without a queued reply fails. Several variables start from a value the decoding does
 * not give, so a stored 0 differs from no store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

namespace {

// The result of ReadDouble is dropped. If a failed read leaves value alone, -12345.0 comes back, a
// number that no test here expects.
double NumberOf(const MemoryRtdb& db, const std::string& name) {
    double value = -12345.0;
    db.ReadDouble(name, value);
    return value;
}

} // namespace

TEST(CommandResults, ItemsOfTwoBlocksLandInOrder) {
    DispatchRig rig;
    for (const char* name : {"a", "b", "c", "d"}) {
        rig.db.CreateDouble(name);
    }
    rig.QueueWords({1, 2});
    rig.QueueWords({3, 4});
    EXPECT_EQ(rig.Run("readp(X,8,WUB,4,a,b,c,d)"), 0);
    ASSERT_EQ(rig.line.Sent().size(), 2u);
    // X maps 8 and 9 to themselves but 10 and 11 to 100 and 101, so four items need two requests.
    // Byte 3 is the low byte of the second request's start address.
    EXPECT_EQ(rig.line.Sent()[1][3], 100);
    EXPECT_EQ(NumberOf(rig.db, "a"), 1.0);
    EXPECT_EQ(NumberOf(rig.db, "b"), 2.0);
    EXPECT_EQ(NumberOf(rig.db, "c"), 3.0);
    EXPECT_EQ(NumberOf(rig.db, "d"), 4.0);
}

TEST(CommandResults, CoilBitsComeFromTheirByte) {
    DispatchRig rig;
    // Only six of the twelve names counted up from c00 exist; the others are skipped. c07 is the
    // top bit of the first byte, 0x80.
    for (const char* name : {"c00", "c07", "c08", "c09", "c10", "c11"}) {
        rig.db.CreateInt(name, -1);
    }
    rig.line.QueueReply(WithCrc({0x01, 0x01, 0x02, 0x80, 0x05}));
    EXPECT_EQ(rig.Run("readpv(C,0,BUB,12,c00)"), 0);
    EXPECT_EQ(rig.line.Sent().at(0), WithCrc({0x01, 0x01, 0x00, 0x00, 0x00, 0x0C}));
    // items 8 to 11 are bits 0 to 3 of the second byte (0x05)
    const std::pair<const char*, int> expected[] = {{"c00", 0}, {"c07", 1}, {"c08", 1},
                                                    {"c09", 0}, {"c10", 1}, {"c11", 0}};
    for (const auto& e : expected) {
        int value = -1;
        ASSERT_TRUE(rig.db.ReadInt(e.first, value));
        EXPECT_EQ(value, e.second) << e.first;
    }
}

TEST(CommandResults, DecodingByAreaKindAndCode) {
    struct Case {
        const char* command;
        std::vector<uint16_t> words;
        double expected;
    };
    // BD reads each half byte as a decimal digit, so 0x42 is 42. BB and BUB differ in the sign:
    // 0xFE is -2 or 254. The first word of a pair is the high one: 0x0001, 0x0002 gives 1 * 65536
    // + 2 = 65538.
    const Case cases[] = {
        // kind 5: a byte at an even configured address is the register's first byte
        {"read(K5,0,BD=v)", {0x4200}, 42.0},
        {"read(K5,1,BD=v)", {0x0042}, 42.0},
        {"read(K5,0,BB=v)", {0xFE00}, -2.0},
        {"read(K5,0,BUB=v)", {0xFE00}, 254.0},
        // kind 5: a bit at an odd physical address lies in the upper byte
        {"read(K5,1,BT03=v)", {0x0800}, 1.0},
        {"read(K5,1,BT03=v)", {0x0008}, 0.0},
        {"read(K5,0,BT03=v)", {0x0008}, 1.0},
        // kind 9 bits of a register; bytes have no place there
        {"read(HR,0,BT15=v)", {0x8000}, 1.0},
        {"read(HR,0,BUB=v)", {0x1234}, 0.0},
        {"read(HR,0,WB=v)", {0xFFFE}, -2.0},
        {"read(HR,0,DUB=v)", {0x0001, 0x0002}, 65538.0},
        {"read(HR,0,DB=v)", {0xFFFF, 0xFFFF}, -1.0},
        {"read(HR,0,DF=v)", {0x4020, 0x0000}, 2.5},
    };
    for (const Case& c : cases) {
        DispatchRig rig;
        rig.db.CreateDouble("v", -99.0);
        rig.QueueWords(c.words);
        EXPECT_EQ(rig.Run(c.command), 0) << c.command;
        EXPECT_EQ(NumberOf(rig.db, "v"), c.expected) << c.command;
    }
}

TEST(CommandResults, IntegerVariablesTruncate) {
    // The fraction is dropped towards zero: rounding would give 3 for 2.7, and rounding down would
    // give -3 for -2.7.
    const std::pair<std::vector<uint16_t>, int> cases[] = {
        {{0x402C, 0xCCCD}, 2},          // 2.7f
        {{0xC02C, 0xCCCD}, -2},         // -2.7f
        {{0x7F80, 0x0000}, 2147483647}, // infinity holds at the top of the range
    };
    for (const auto& c : cases) {
        DispatchRig rig;
        rig.db.CreateInt("i");
        rig.QueueWords(c.first);
        EXPECT_EQ(rig.Run("read(HR,0,DF=i)"), 0);
        int i = 0;
        ASSERT_TRUE(rig.db.ReadInt("i", i));
        EXPECT_EQ(i, c.second);
    }
}

TEST(CommandResults, TextVariableOfAListGetsTheEmptyText) {
    DispatchRig rig;
    rig.db.CreateText("t", "old");
    rig.QueueWords({5});
    EXPECT_EQ(rig.Run("readp(HR,0,WUB,1,t)"), 0);
    std::string t;
    ASSERT_TRUE(rig.db.ReadText("t", t));
    EXPECT_EQ(t, "");
}

TEST(CommandResults, TableFormatsByCode) {
    DispatchRig rig;
    rig.db.CreateText("tbl");
    rig.db.CreateInt("num", 5);
    // DUB 3000000000, WB -2, DF -0.25 in one row, twice
    const std::vector<uint16_t> row{0xB2D0, 0x5E00, 0xFFFE, 0xBE80, 0x0000};
    // A row takes 2 + 1 + 2 = 5 words, so the reply carries 10. Rows are joined by a line break,
    // with none after the last.
    std::vector<uint16_t> words = row;
    words.insert(words.end(), row.begin(), row.end());
    rig.QueueWords(words);
    EXPECT_EQ(rig.Run("readblock(HR,0,[DUB][WB][DF],2,tbl)"), 0);
    std::string table;
    ASSERT_TRUE(rig.db.ReadText("tbl", table));
    EXPECT_EQ(table, "3000000000,-2,-0.250000\r\n3000000000,-2,-0.250000");
    // a numeric variable receives 0 in place of the table
    rig.QueueWords({1});
    EXPECT_EQ(rig.Run("readblock(HR,0,[WUB],1,num)"), 0);
    int num = -1;
    ASSERT_TRUE(rig.db.ReadInt("num", num));
    EXPECT_EQ(num, 0);
}
