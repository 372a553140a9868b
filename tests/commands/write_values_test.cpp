#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

namespace {

// The function-16 request of station 1 writing these registers from start.
Bytes RegisterWrite(uint16_t start, const std::vector<uint16_t>& words) {
    Bytes frame{0x01,
                0x10,
                static_cast<unsigned char>(start >> 8),
                static_cast<unsigned char>(start & 0xFF),
                0x00,
                static_cast<unsigned char>(words.size()),
                static_cast<unsigned char>(2 * words.size())};
    for (uint16_t w : words) {
        frame.push_back(static_cast<unsigned char>(w >> 8));
        frame.push_back(static_cast<unsigned char>(w & 0xFF));
    }
    return WithCrc(frame);
}

// What a station answers to any write request.
Bytes WriteEcho(const Bytes& request) {
    return WithCrc(Bytes(request.begin(), request.begin() + 6));
}

} // namespace

// A value item names a variable of any type, or is a number; the value is
// converted to the item's type.
TEST(WriteValues, VariablesOfEveryTypeAndLiterals) {
    struct Case {
        const char* command;
        Bytes frame;
    };
    const Case cases[] = {
        // an integer variable into a float: 7.0 is 0x40E00000
        {"write(HR,0,DF=iv)", RegisterWrite(0, {0x40E0, 0x0000})},
        {"write(HR,0,WUB=dv)", RegisterWrite(0, {3})},
        {"write(HR,0,WB=tv)", RegisterWrite(0, {0xFFF4})},
        {"write(HR,0,WUB=5)", RegisterWrite(0, {5})},
        {"writep(HR,2,WUB,3,iv,dv,tv)", RegisterWrite(2, {7, 3, 0xFFF4})},
        {"writeblock(HR,4,[WUB][WUB],1,rows)", RegisterWrite(4, {7, 9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DispatchRig rig;
        rig.db.CreateInt("iv", 7);
        rig.db.CreateDouble("dv", 2.6);
        rig.db.CreateText("tv", "-12");
        rig.db.CreateText("rows", "iv,9");
        rig.line.SetResponder(WriteEcho);
        EXPECT_EQ(rig.Run(c.command), 0);
        ASSERT_EQ(rig.line.Sent().size(), 1u);
        EXPECT_EQ(rig.line.Sent()[0], c.frame);
    }
}

// A typo never becomes a 0 on the device: the command is refused and nothing
// is sent.
TEST(WriteValues, NeitherVariableNorNumberIsRefused) {
    const char* const commands[] = {
        "write(HR,0,WUB=ivv)",
        "write(HR,0,DF=tx)",
        "writep(HR,0,WUB,2,7,oops,rc)",
        "writepv(HR,0,WUB,2,v01,rc)",
        "writeblock(HR,0,[WUB],2,rows,rc)",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        DispatchRig rig;
        rig.db.CreateText("tx", "abc");
        rig.db.CreateText("rows", "1,oops");
        rig.db.CreateInt("v01", 1); // v02 does not exist
        rig.db.CreateInt("rc", 99);
        EXPECT_EQ(rig.Run(command), 2007);
        EXPECT_TRUE(rig.line.Sent().empty());
        const bool has_result = std::string(command).find(",rc)") != std::string::npos;
        EXPECT_EQ(IntOf(rig.db, "rc"), has_result ? 2007 : 99);
    }
}

// A value is written only where the item's width holds it, as a signed or an
// unsigned number, after the coder's rounding; anything wider is refused
// before anything is sent.
TEST(WriteValues, OnlyWhatTheWidthHoldsIsWritten) {
    struct Case {
        const char* command;
        int result;
        Bytes frame; // empty: nothing sent
    };
    const Case cases[] = {
        {"write(HR,200,WUB=70000)", 2007, {}},
        {"write(HR,0,WUB=big)", 2007, {}},
        {"write(HR,0,WUB=-1)", 0, RegisterWrite(0, {0xFFFF})},
        {"write(HR,0,WB=40000)", 0, RegisterWrite(0, {0x9C40})},
        {"write(HR,0,WUB=65535.4)", 0, RegisterWrite(0, {0xFFFF})},
        {"write(HR,0,WUB=65535.5)", 2007, {}},
        {"write(HR,0,WB=-32768.4)", 0, RegisterWrite(0, {0x8000})},
        {"write(HR,0,WB=-32769)", 2007, {}},
        {"write(HR,0,WD=9999)", 0, RegisterWrite(0, {0x9999})},
        {"write(HR,0,WD=10000)", 2007, {}},
        {"write(HR,0,WD=-1)", 2007, {}},
        {"write(HR,0,DUB=4294967295)", 0, RegisterWrite(0, {0xFFFF, 0xFFFF})},
        {"write(HR,0,DUB=4294967296)", 2007, {}},
        {"write(HR,0,DB=-2147483648)", 0, RegisterWrite(0, {0x8000, 0x0000})},
        {"write(HR,0,DB=-2147483649)", 2007, {}},
        {"writep(HR,0,WUB,2,1,70000,rc)", 2007, {}},
        {"writeblock(HR,4,[WUB][WUB],1,rows,rc)", 2007, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DispatchRig rig;
        rig.db.CreateInt("big", 70000);
        rig.db.CreateText("rows", "1,70000");
        rig.db.CreateInt("rc", 99);
        rig.line.SetResponder(WriteEcho);
        EXPECT_EQ(rig.Run(c.command), c.result);
        if (c.frame.empty()) {
            EXPECT_TRUE(rig.line.Sent().empty());
        } else {
            ASSERT_EQ(rig.line.Sent().size(), 1u);
            EXPECT_EQ(rig.line.Sent()[0], c.frame);
        }
    }
}
