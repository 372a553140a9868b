/*
 * Checks the script commands that set and read the serial link parameters and the station number,
 * and the tables they look values up in. Script text carries real values such as 9600 baud while
 * the recorded line holds table indexes, so the link tests follow the conversion in both
 * directions. LinkRig joins a parser to a fake line whose get and set can be made to fail. The
 * tests then compare return codes, the requests the line recorded and the variables left in the
 * rig's database.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/link_tables.h"
#include "records/property.h"
#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

namespace {

using Link = RecordingSerial::Link;

// Stop bits and parity keep the line's defaults, both 0, which is why the restore test expects {0,
// 0, 6, 1} as the old state.
struct LinkRig : ParserRig {
    RecordingSerial line;
    LinkRig() {
        // 9600 baud, 8 data bits, 1 stop bit, no parity
        line.baud_rate = 6;
        line.data_bits = 1;
    }
};

} // namespace

// Valid baud indexes run from 0 to 15, so 16 is refused in the query tests below. Entry 11 is
// 57200, which leaves the text 57600 without a match.
TEST(LinkTables, Contents) {
    EXPECT_EQ(kBaudRateCount, 16u);
    EXPECT_EQ(baudrate_table[11], 57200);
    EXPECT_EQ(baudrate_table[15], 256000);
    EXPECT_EQ(databit_table[0], 7);
    EXPECT_EQ(stopbit_table[1], 1.5f);
}

// Items are written as baud rate, data bits, stop bits, parity but recorded in the order of Link.
// For example (19200,7,2,2) becomes {2, 2, 8, 0}: baud index 8 and data-bits index 0 move to the
// end, and parity passes through unchanged.
TEST(LinkCommands, SetCommPara) {
    struct Case {
        const char* text;
        int result;
        Link sent; // stop-bits index, parity, baud-rate index, data-bits index
    };
    // A wrong number of items gives -6, and a value outside the tables or the parity range gives
    // -7. 9600.4 still selects index 6, and the variable baud supplies 115200, index 12.
    const Case cases[] = {
        {"SetCommPara(9600,8,1,0)", 0, {0, 0, 6, 1}},
        {"setcommpara(19200,7,2,2)", 0, {2, 2, 8, 0}},
        {"SetCommPara(57200,8,1,0)", 0, {0, 0, 11, 1}},
        {"SetCommPara(9600,8,1.5,0)", 0, {1, 0, 6, 1}},
        {"SetCommPara(9600.4,8,1,4)", 0, {0, 4, 6, 1}},
        {"SetCommPara(baud,8,1,0)", 0, {0, 0, 12, 1}},
        {"SetCommPara(57600,8,1,0)", -7, {}},
        {"SetCommPara(9600,8,3,0)", -7, {}},
        {"SetCommPara(9600,9,1,0)", -7, {}},
        {"SetCommPara(9600,8,1,5)", -7, {}},
        {"SetCommPara(9600,8,1,-1)", -7, {}},
        // an item that is neither a variable nor a number
        {"SetCommPara(9600,8,1,odd)", -7, {}},
        {"SetCommPara(9600,8,1)", -6, {}},
        {"SetCommPara(9600,8,1,0,0)", -6, {}},
        {"SetCommPara", -6, {}},
        {"SetCommPara(9600,8,1,0)(1)", -6, {}},
    };
    for (const Case& c : cases) {
        // A new rig per case keeps earlier requests out of set_requests, so the size checks count
        // this command alone.
        LinkRig rig;
        rig.db.CreateInt("baud", 115200);
        EXPECT_EQ(rig.parser->ExecuteSetComm(c.text, &rig.line), c.result) << c.text;
        if (c.result == 0) {
            ASSERT_EQ(rig.line.set_requests.size(), 1u) << c.text;
            EXPECT_TRUE(rig.line.set_requests[0] == c.sent) << c.text;
        } else {
            EXPECT_TRUE(rig.line.set_requests.empty()) << c.text;
        }
    }
}

// The current parameters are read before new ones are sent, so a failed set is followed by a
// second one that puts the old state back. If that first read fails there is nothing to return to,
// and no set is tried.
TEST(LinkCommands, RefusedParametersAreRestored) {
    LinkRig rig;
    rig.line.fail_set = true;
    EXPECT_EQ(rig.parser->ExecuteSetComm("SetCommPara(19200,7,2,2)", &rig.line), -9);
    ASSERT_EQ(rig.line.set_requests.size(), 2u);
    EXPECT_TRUE(rig.line.set_requests[0] == (Link{2, 2, 8, 0}));
    EXPECT_TRUE(rig.line.set_requests[1] == (Link{0, 0, 6, 1}));

    LinkRig unreadable;
    unreadable.line.fail_get = true;
    EXPECT_EQ(unreadable.parser->ExecuteSetComm("SetCommPara(9600,8,1,0)", &unreadable.line), -9);
    EXPECT_TRUE(unreadable.line.set_requests.empty());
}

// Indexes are turned back into real values and stored in the named variables: baud index 8 gives
// 19200, stop index 1 gives 1.5.
TEST(LinkCommands, GetCommPara) {
    LinkRig rig;
    rig.line.baud_rate = 8;
    rig.line.stop_bits = 1;
    rig.line.parity = 2;
    rig.db.CreateInt("b");
    rig.db.CreateInt("d");
    rig.db.CreateDouble("s");
    rig.db.CreateInt("si");
    rig.db.CreateInt("p");
    ASSERT_EQ(rig.parser->ExecuteGetComm("GetCommPara(b,d,s,p)", &rig.line), 0);
    int b = 0, d = 0, p = 0, si = 0;
    double s = 0.0;
    ASSERT_TRUE(rig.db.ReadInt("b", b) && rig.db.ReadInt("d", d) && rig.db.ReadDouble("s", s) &&
                rig.db.ReadInt("p", p));
    EXPECT_EQ(b, 19200);
    EXPECT_EQ(d, 8);
    EXPECT_EQ(s, 1.5);
    EXPECT_EQ(p, 2);
    // an integer receives the rounded stop bits; an unknown name is skipped
    ASSERT_EQ(rig.parser->ExecuteGetComm("GetCommPara(nosuch,d,si,p)", &rig.line), 0);
    ASSERT_TRUE(rig.db.ReadInt("si", si));
    EXPECT_EQ(si, 2);

    EXPECT_EQ(rig.parser->ExecuteGetComm("GetCommPara(b,d,s)", &rig.line), -6);
    rig.line.baud_rate = 16;
    EXPECT_EQ(rig.parser->ExecuteGetComm("GetCommPara(b,d,s,p)", &rig.line), -9);
    // Each fault is undone before the next is set, so every -9 has a single cause.
    rig.line.baud_rate = 6;
    rig.line.parity = 5;
    EXPECT_EQ(rig.parser->ExecuteGetComm("GetCommPara(b,d,s,p)", &rig.line), -9);
    rig.line.parity = 0;
    rig.line.fail_get = true;
    EXPECT_EQ(rig.parser->ExecuteGetComm("GetCommPara(b,d,s,p)", &rig.line), -9);
}

// The results are whole numbers, and parity is validated although it is not returned.
TEST(LinkQuery, GetComPara) {
    struct Case {
        int baud_index, stop_index, data_index, parity;
        int result, baud, stop, data;
    };
    const Case cases[] = {
        {6, 0, 1, 0, 0, 9600, 1, 8},
        {6, 1, 1, 0, 0, 9600, 1, 8}, // 1.5 stop bits count as 1
        {0, 2, 0, 4, 0, 110, 2, 7},
        {16, 0, 1, 0, -9, -1, -1, -1}, // one past the table: nothing
                                       // set
        {6, 3, 1, 0, -9, -1, -1, -1},
        {6, 0, 2, 0, -9, -1, -1, -1},
        {6, 0, 1, 5, -9, -1, -1, -1},
        {-1, 0, 1, 0, -9, -1, -1, -1},
    };
    for (const Case& c : cases) {
        LinkRig rig;
        rig.line.baud_rate = c.baud_index;
        rig.line.stop_bits = c.stop_index;
        rig.line.data_bits = c.data_index;
        rig.line.parity = c.parity;
        // The -1 start values show that a refused link leaves the three outputs untouched.
        int baud = -1, stop = -1, data = -1;
        EXPECT_EQ(rig.parser->GetComPara(&rig.line, baud, stop, data), c.result) << c.baud_index;
        EXPECT_EQ(baud, c.baud);
        EXPECT_EQ(stop, c.stop);
        EXPECT_EQ(data, c.data);
    }
}

// A station number is rounded first and must then lie in 0 to 255: 12.5 becomes 13, while 256 and
// -1 give -7. The starting station 9 must survive each refusal.
TEST(StationCommands, SetAndGetAddress) {
    struct Case {
        const char* text;
        int result;
        int station;
    };
    const Case cases[] = {
        {"SetAddress(255)", 0, 255},        {"SetAddress(0)", 0, 0},    {"SetAddress(12.5)", 0, 13},
        {"SetAddress(id)", 0, 42},          {"SetAddress(256)", -7, 9}, {"SetAddress(-1)", -7, 9},
        {"SetAddress(x)", -7, 9},           {"SetAddress(1,2)", -6, 9}, {"SetAddress()", -6, 9},
        {"SetAddress(99999999999)", -7, 9},
    };
    for (const Case& c : cases) {
        LinkRig rig;
        rig.db.CreateInt("id", 42);
        Property property{};
        property.station = 9;
        EXPECT_EQ(rig.parser->ExecuteSetId(c.text, property), c.result) << c.text;
        EXPECT_EQ(property.station, c.station) << c.text;
    }
    LinkRig rig;
    rig.db.CreateDouble("where");
    Property property{};
    property.station = 17;
    EXPECT_EQ(rig.parser->ExecuteGetId("GetAddress(where)", property), 0);
    double where = 0.0;
    ASSERT_TRUE(rig.db.ReadDouble("where", where));
    EXPECT_EQ(where, 17.0);
    // An unknown target variable is no error; a wrong item count is.
    EXPECT_EQ(rig.parser->ExecuteGetId("GetAddress(nosuch)", property), 0);
    EXPECT_EQ(rig.parser->ExecuteGetId("GetAddress(a,b)", property), -6);
}
