/*
 * Runs whole scripts through the driver's DevIOCtrl and checks the returned code, the frames sent
 * and the variables afterwards. A script is cut into commands that run one after another; a read
 * or write exchanges frames with the scripted line and can report its outcome in a result
 * variable. Queued replies are used up in the order of the requests, so they must be queued in
 * that order before Run. A request with no reply left comes back as 1004.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

namespace {

// Request of station 1 reading count holding registers from start.
Bytes ReadRequest(uint16_t start, uint16_t count) {
    return WithCrc({0x01, 0x03, static_cast<unsigned char>(start >> 8),
                    static_cast<unsigned char>(start & 0xFF),
                    static_cast<unsigned char>(count >> 8),
                    static_cast<unsigned char>(count & 0xFF)});
}

} // namespace

TEST(Dispatcher, TextsWithoutCommands) {
    DispatchRig rig;
    ASSERT_EQ(rig.init_result, 0);
    const std::pair<const char*, int> cases[] = {
        {"", 3001}, {" \t\v\f ", 3001}, {"x)", 3001}, {")))", 3001}, {"readHR", 3001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.Run(c.first), c.second) << c.first;
    }
    EXPECT_EQ(rig.Run(nullptr), 3003);
    EXPECT_TRUE(rig.line.Sent().empty());
}

TEST(Dispatcher, NotReadyWithoutSerialChannel) {
    // DispatchRig attaches a line in its constructor, so the driver is built by hand here. db is
    // declared first and thus outlives the driver, whose adapter points to it. The empty text
    // still gives 3001 rather than 3003, so the lack of a command counts before the lack of a
    // line.
    MemoryRtdb db;
    Driver driver("dev");
    driver.SetRtdb(new CDevRtdb(&db));
    const Bytes blob = testbed::WriteBlob(DispatchRig::StandardDevice());
    ASSERT_EQ(driver.InitDevice(blob.data(), static_cast<int>(blob.size())), 0);
    EXPECT_EQ(driver.DevIOCtrl("read(HR,0,WUB=t)"), 3003);
    EXPECT_EQ(driver.DevIOCtrl(""), 3001);
}

TEST(Dispatcher, ReadStoresIntoVariables) {
    DispatchRig rig;
    rig.db.CreateInt("a");
    rig.db.CreateDouble("c");
    // The count 3 in the command claims a, b and c; the name after them is the result variable. It
    // starts at 99, so the 0 of a good read shows up as a store. The 22 meant for b is dropped and
    // c still gets 33.
    rig.db.CreateInt("rc", 99);
    rig.QueueWords({11, 22, 33});
    // the middle variable does not exist: the others are still stored
    EXPECT_EQ(rig.Run("readp(HR,0,WUB,3,a,b,c,rc)"), 0);
    ASSERT_EQ(rig.line.Sent().size(), 1u);
    EXPECT_EQ(rig.line.Sent()[0], ReadRequest(0, 3));
    EXPECT_EQ(IntOf(rig.db, "a"), 11);
    double c = 0.0;
    ASSERT_TRUE(rig.db.ReadDouble("c", c));
    EXPECT_EQ(c, 33.0);
    EXPECT_EQ(IntOf(rig.db, "rc"), 0);
    EXPECT_EQ(rig.line.select_calls, 1);
    EXPECT_EQ(rig.line.last_device, "dev");
}

TEST(Dispatcher, BlanksAndCaseDoNotMatter) {
    DispatchRig rig;
    rig.db.CreateInt("t1");
    rig.QueueWords({0x1234});
    EXPECT_EQ(rig.Run(" READ ( HR , 100 , WUB = t1 ) "), 0);
    EXPECT_EQ(rig.line.Sent().at(0), ReadRequest(100, 1));
    EXPECT_EQ(IntOf(rig.db, "t1"), 0x1234);
}

TEST(Dispatcher, MissingClosingParenthesis) {
    DispatchRig rig;
    rig.db.CreateInt("t");
    rig.QueueWords({5});
    EXPECT_EQ(rig.Run("read(HR,0,WUB=t"), 0);
    EXPECT_EQ(IntOf(rig.db, "t"), 5);
}

TEST(Dispatcher, SilentStationLeavesVariablesAlone) {
    DispatchRig rig;
    rig.db.CreateInt("t1", 7);
    rig.db.CreateInt("rc", 99);
    EXPECT_EQ(rig.Run("read(HR,100,WUB=t1)"), 1004);
    EXPECT_EQ(IntOf(rig.db, "t1"), 7);
    EXPECT_EQ(StoresInto(rig.db, "t1"), 0);
    // the failed exchange goes into the result variable as well
    EXPECT_EQ(rig.Run("readp(HR,100,WUB,1,t1,rc)"), 1004);
    EXPECT_EQ(IntOf(rig.db, "rc"), 1004);
    EXPECT_EQ(StoresInto(rig.db, "t1"), 0);
}

TEST(Dispatcher, RefusedCommandsAndTheirResultVariable) {
    DispatchRig rig;
    rig.db.CreateInt("rc", 99);
    rig.db.CreateText("rtext", "old");
    struct Case {
        const char* text;
        int result;
        int stored; // 99: rc keeps its value
    };
    // Cases that do not name rc can only leave it at 99, so the readp case is the one that shows a
    // failed parse storing nothing. The writeblock needs 2 rows * 2 codes = 4 values, which are
    // counted only after the parse.
    const Case cases[] = {
        // the argument parse fails: nothing stored
        {"readp(XX,100,WUB,2,t1,t2,rc)", 2002, 99},
        {"reed(HR,0,WUB=t)", 2001, 99},
        {"read(HR,0,WUB)", 2006, 99},
        {"read(((", 2006, 99},
        {"readblock(HR,0,[WUB,10,t)", 2007, 99},
        // found after the parse: stored
        {"writep(RO,100,WUB,1,5,rc)", 2003, 2003},
        {"writeblock(HR,0,[WUB][WUB],2,7,rc)", 2006, 2006},
    };
    for (const Case& c : cases) {
        // A code stored by one case would otherwise still stand there for a later case that stores
        // nothing.
        rig.db.CreateInt("rc", 99);
        EXPECT_EQ(rig.Run(c.text), c.result) << c.text;
        EXPECT_EQ(IntOf(rig.db, "rc"), c.stored) << c.text;
    }
    // a text result variable receives the empty text
    EXPECT_EQ(rig.Run("writep(RO,100,WUB,1,5,rtext)"), 2003);
    std::string text;
    ASSERT_TRUE(rig.db.ReadText("rtext", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(rig.line.Sent().empty());
}

TEST(Dispatcher, SemicolonsSplitOneArgumentList) {
    DispatchRig rig;
    rig.db.CreateInt("a");
    rig.db.CreateInt("b");
    rig.QueueWords({1});
    rig.QueueWords({2});
    EXPECT_EQ(rig.Run("readp(HR,0,WUB,1,a;HR,1,WUB,1,b)"), 0);
    ASSERT_EQ(rig.line.Sent().size(), 2u);
    EXPECT_EQ(rig.line.Sent()[1], ReadRequest(1, 1));
    EXPECT_EQ(IntOf(rig.db, "a"), 1);
    EXPECT_EQ(IntOf(rig.db, "b"), 2);
}

// The write has already gone out when the second command is refused, so a refusal does not take
// back what ran before it. In the last run the first read gets no reply, and its 1004 is what
// comes back.
TEST(Dispatcher, SemicolonBetweenCommandsNamesNoCommand) {
    DispatchRig rig;
    rig.db.CreateInt("u", 3);
    rig.QueueWriteEcho(0x10, 0, 1);
    // the second command's name is ";read"
    EXPECT_EQ(rig.Run("write(HR,0,WUB=7);read(HR,0,WUB=u)"), 2001);
    ASSERT_EQ(rig.line.Sent().size(), 1u);
    EXPECT_EQ(rig.line.Sent()[0][1], 0x10);
    EXPECT_EQ(StoresInto(rig.db, "u"), 0);
    // so does a line break
    EXPECT_EQ(rig.Run("read(HR,0,WUB=u)\r\nread(HR,0,WUB=u)"), 1004);
}

TEST(Dispatcher, CommandsFollowEachOther) {
    DispatchRig rig;
    rig.db.CreateInt("t");
    rig.QueueWords({9});
    rig.QueueWriteEcho(0x10, 1, 1);
    EXPECT_EQ(rig.Run("read(HR,0,WUB=t)write(HR,1,WUB=t)"), 0);
    ASSERT_EQ(rig.line.Sent().size(), 2u);
    const Bytes& write = rig.line.Sent()[1];
    // Station, function, address, quantity and byte count fill indexes 0 to 6, so index 8 is the
    // low byte of the first value. It is 9 only if the write looks up t after the read has stored
    // it.
    ASSERT_GE(write.size(), 9u);
    EXPECT_EQ(write[1], 0x10);
    EXPECT_EQ(write[8], 9); // the value just read
}

TEST(Dispatcher, UnknownVariableIsSkipped) {
    DispatchRig rig;
    rig.QueueWords({9});
    EXPECT_EQ(rig.Run("read(HR,0,WUB=nosuch)"), 0);
    EXPECT_EQ(rig.db.name_stores(), 0);
}

TEST(Dispatcher, ReadBlockStoresOneTable) {
    DispatchRig rig;
    rig.db.CreateText("tbl");
    rig.db.CreateInt("rc", 99);
    // 1, 2.5f, 3, 4.5f
    rig.QueueWords({1, 0x4020, 0x0000, 3, 0x4090, 0x0000});
    EXPECT_EQ(rig.Run("readblock(HR,0,[WUB][DF],2,tbl,rc)"), 0);
    // A row is one word for WUB plus two for DF, so two rows ask for 2 * 3 = 6 words.
    EXPECT_EQ(rig.line.Sent().at(0), ReadRequest(0, 6));
    std::string table;
    ASSERT_TRUE(rig.db.ReadText("tbl", table));
    EXPECT_EQ(table, "1,2.500000\r\n3,4.500000");
    EXPECT_EQ(IntOf(rig.db, "rc"), 0);
}

TEST(Dispatcher, WriteBlockFromATextVariable) {
    DispatchRig rig;
    rig.db.CreateText("src", "1,2\r\n3,4");
    rig.QueueWriteEcho(0x10, 0, 4);
    EXPECT_EQ(rig.Run("writeblock(HR,0,[WUB][WUB],2,src)"), 0);
    ASSERT_EQ(rig.line.Sent().size(), 1u);
    EXPECT_EQ(rig.line.Sent()[0], WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x01,
                                           0x00, 0x02, 0x00, 0x03, 0x00, 0x04}));
    rig.db.CreateText("src", "1,2,3");
    rig.db.CreateInt("rc", 99);
    // the value count is checked after the parse: the result variable gets it
    EXPECT_EQ(rig.Run("writeblock(HR,0,[WUB][WUB],2,src,rc)"), 2006);
    EXPECT_EQ(IntOf(rig.db, "rc"), 2006);
    EXPECT_EQ(rig.line.Sent().size(), 1u);
}

TEST(Dispatcher, LinkCommandsEndTheCall) {
    DispatchRig rig;
    rig.line.baud_rate = 6;
    rig.line.data_bits = 1;
    struct Case {
        const char* text;
        int result;
    };
    // A read that ran here would send a request and give 1004, as nothing is queued. The result 0
    // and the unused line show that what follows SetCommPara or GetAddress in the same text is not
    // run.
    const Case cases[] = {
        {"SetCommPara(9600,8,1,0)read(HR,0,WUB=t)", 0},
        {"SetCommPara(9600,8,1)", 2006},
        {"SetCommPara(57600,8,1,0)", 2007},
        {"GetCommPara(a,b,c)", 2006},
        {"SetAddress(256)", 2007},
        {"GetAddress(a)read(HR,0,WUB=t)", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.Run(c.text), c.result) << c.text;
    }
    EXPECT_TRUE(rig.line.Sent().empty());
    rig.line.fail_set = true;
    EXPECT_EQ(rig.Run("SetCommPara(19200,8,1,0)"), 2009);
    // RecordingSerial notes refused calls as well, so three entries also show that the argument
    // errors in the table did not reach SetCommParams.
    EXPECT_EQ(rig.line.set_requests.size(), 3u); // one accepted, one refused, one restore
}

TEST(Dispatcher, SetAddressChangesTheStation) {
    DispatchRig rig;
    rig.db.CreateInt("t");
    // the prefix decides: SetAddressX is SetAddress too
    EXPECT_EQ(rig.Run("SetAddressX(5)"), 0);
    EXPECT_EQ(rig.driver->GetProperty().station, 5);
    // QueueWords frames its replies for station 1, which no longer fits a driver set to station 5.
    // This read goes unanswered, and the first byte of its request names the station.
    EXPECT_EQ(rig.Run("read(HR,0,WUB=t)"), 1004);
    ASSERT_FALSE(rig.line.Sent().empty());
    EXPECT_EQ(rig.line.Sent().back()[0], 5);
}

TEST(Dispatcher, RefusedAddressChangeBlocksEverything) {
    DispatchRig rig;
    ASSERT_NE(rig.driver->SetChannelAddress(0, 70000), 0);
    ASSERT_FALSE(rig.driver->GetInvalidChannels().empty());
    // Null and empty texts otherwise give 3003 and 3001, so -10 shows that the check for invalid
    // channels comes first. SetAddress is not carried out either, and the station stays 1.
    EXPECT_EQ(rig.Run(nullptr), -10);
    EXPECT_EQ(rig.Run(""), -10);
    EXPECT_EQ(rig.Run("SetAddress(3)"), -10);
    EXPECT_EQ(rig.driver->GetProperty().station, 1);
}

// A call that came back sooner than the pacing time is stretched by one
// pause, so that a script in a loop leaves the line some air; the rig's
// clock is its own, so nothing here waits.
TEST(Dispatcher, FastCallsArePaced) {
    struct Case {
        const char* name;
        const char* script;
        bool answered;                  // the station answers every request
        unsigned long long exchange_ms; // line time of each exchange
        int result;
        std::vector<unsigned int> pauses; // microseconds
    };
    // The limit lies at 5 ms: an exchange of 4 ms still brings a pause, one of 5 ms does not. The
    // pause is the full 5000 microseconds, not the missing 1 ms, and two commands of 1 ms each
    // share one. An unanswered read, an address command and a text without a command bring none,
    // however quick they are.
    const std::vector<Case> cases = {
        {"answered at once", "read(HR,0,WUB=t)", true, 0, 0, {5000}},
        {"answered within the pacing time", "read(HR,0,WUB=t)", true, 4, 0, {5000}},
        {"answered after the pacing time", "read(HR,0,WUB=t)", true, 5, 0, {}},
        {"two quick commands, one pause", "read(HR,0,WUB=t)read(HR,1,WUB=t)", true, 1, 0, {5000}},
        {"no reply", "read(HR,0,WUB=t)", false, 0, 1004, {}},
        {"station address command", "SetAddress(2)", true, 0, 0, {}},
        {"no command", "  ", true, 0, 3001, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchRig rig;
        rig.db.CreateInt("t");
        // The responder moves the clock itself, so each request adds exchange_ms to the time of
        // the call. Its one-word reply fits every read in the table. rig and c are captured by
        // reference and outlive the call to Run.
        rig.line.SetResponder([&rig, &c](const Bytes&) {
            rig.clock.Advance(c.exchange_ms);
            return c.answered ? WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A}) : Bytes();
        });
        EXPECT_EQ(rig.Run(c.script), c.result);
        EXPECT_EQ(rig.clock.pauses, c.pauses);
    }
}
