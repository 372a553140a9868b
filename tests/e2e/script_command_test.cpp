// Script commands through DevIOCtrl against the libmodbus station: every
// command family with its result variable, readblock tables, and the stores
// a failing command makes or does not make.

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

namespace fieldlink_e2e {
namespace {

// Each test starts from a known station and known variables. Commands run against that station,
// results are read back with Int and Text, and before_ is what Changes compares the station with
// afterwards.
class ScriptCommand : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        StationTables station;
        for (int i = 0; i < 64; ++i) {
            // Each register holds 100 plus its address, so a value shows where it was read: 105
            // can only come from register 5.
            station.holding[static_cast<size_t>(i)] = static_cast<uint16_t>(100 + i);
        }
        // Two rows for readblock, each a 16-bit number and a two-register float: 1 and 2.5 in
        // registers 30 to 32, 3 and 4.5 in 33 to 35. They replace the counting values there.
        Put(station.holding, 30, fieldlink_sim::Wire16(1, 0));
        Put(station.holding, 31, fieldlink_sim::WireFloat(2.5f, 0));
        Put(station.holding, 33, fieldlink_sim::Wire16(3, 0));
        Put(station.holding, 34, fieldlink_sim::WireFloat(4.5f, 0));
        station.coils[7] = 1;
        before_ = station;
        LoadStation(station);
        DeviceBuilder device;
        device.Add("HR", 0, "WUB");
        StartDevice(device.json());
        for (const char* name : {"v", "a", "b", "c", "rc", "tag01", "tag02", "tag03", "bit"}) {
            // No read in these tests yields -1, so a variable that still holds it was not stored
            // to.
            database().CreateInt(name, -1);
        }
        database().CreateDouble("val01", 3);
        database().CreateDouble("val02", 4);
        database().CreateText("tbl");
        database().CreateText("src", "1,2\r\n3,4");
    }

    // A missing variable is reported by name and read as 0; EXPECT is used because ASSERT cannot
    // leave a function that returns a value.
    int Int(const std::string& name) {
        int value = 0;
        EXPECT_TRUE(database().ReadInt(name, value)) << name;
        return value;
    }
    std::string Text(const std::string& name) {
        std::string value;
        EXPECT_TRUE(database().ReadText(name, value)) << name;
        return CleanText(value);
    }

    StationTables before_;
};

TEST_F(ScriptCommand, ReadFamiliesStoreIntoTheirVariables) {
    EXPECT_EQ(Exec("read(HR,5,WUB=v)"), 0);
    EXPECT_EQ(Int("v"), 105);

    // One variable per value, then one more that takes the result code.
    EXPECT_EQ(Exec("readp(HR,2,WUB,3,a,b,c,rc)"), 0);
    EXPECT_EQ(Int("a"), 102);
    EXPECT_EQ(Int("b"), 103);
    EXPECT_EQ(Int("c"), 104);
    EXPECT_EQ(Int("rc"), 0);

    // Only the first variable is named; the count of 3 carries the number in its name on to tag02
    // and tag03.
    EXPECT_EQ(Exec("readpv(HR,10,WUB,3,tag01,rc)"), 0);
    EXPECT_EQ(Int("tag01"), 110);
    EXPECT_EQ(Int("tag02"), 111);
    EXPECT_EQ(Int("tag03"), 112);

    EXPECT_EQ(Exec("readp(C,7,BT00,1,bit)"), 0);
    EXPECT_EQ(Int("bit"), 1);

    // A row of [WUB][DF] takes three registers, so two rows cover 30 to 35. Commas part the
    // columns and CR LF the rows.
    EXPECT_EQ(Exec("readblock(HR,30,[WUB][DF],2,tbl,rc)"), 0);
    EXPECT_EQ(Text("tbl"), "1,2.500000\r\n3,4.500000");
    EXPECT_EQ(Int("rc"), 0);
    EXPECT_EQ(Changes(before_, Station()), std::set<std::string>{});
}

TEST_F(ScriptCommand, WriteFamiliesChangeExactlyTheirRegisters) {
    EXPECT_EQ(Exec("write(HR,1,WB=-5)"), 0);
    EXPECT_EQ(Exec("writep(HR,10,WUB,2,7,8,rc)"), 0);
    EXPECT_EQ(Int("rc"), 0);
    // val01 with a count of 2 also takes val02; the doubles 3 and 4 arrive as whole numbers in
    // registers 20 and 21.
    EXPECT_EQ(Exec("writepv(HR,20,WUB,2,val01,rc)"), 0);
    EXPECT_EQ(Exec("writeblock(HR,40,[WUB][WUB],2,src,rc)"), 0);
    EXPECT_EQ(Exec("write(C,3,BT00=1)"), 0);

    const StationTables after = Station();
    // -5 as a 16-bit two's complement number is 65536 - 5 = 65531, or 0xFFFB.
    EXPECT_EQ(after.holding[1], 0xFFFB);
    EXPECT_EQ(after.holding[10], 7);
    EXPECT_EQ(after.holding[11], 8);
    EXPECT_EQ(after.holding[20], 3);
    EXPECT_EQ(after.holding[21], 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after.holding[static_cast<size_t>(40 + i)], i + 1);
    }
    EXPECT_EQ(after.coils[3], 1);
    // The list must match in full, so a write that also touches a neighbouring register fails here
    // even when the values above are right.
    EXPECT_EQ(
        Changes(before_, after),
        (std::set<std::string>{"holding 1", "holding 10", "holding 11", "holding 20", "holding 21",
                               "holding 40", "holding 41", "holding 42", "holding 43", "coil 3"}));
}

// Bits and bytes are their own: a byte write keeps the other byte of its
// register, every bit of a list is its own bit, a coil bit is the coil.
TEST_F(ScriptCommand, BitsAndBytesAreTheirOwn) {
    // The changed copy, not before_, is the base for the comparison at the end.
    StationTables station = before_;
    station.holding[0] = 0x4000;
    station.holding[1] = 0x0002;
    station.holding[200] = 0x1234;
    LoadStation(station);

    // 171 is 0xAB and goes into the low byte of register 200; the high byte 0x12 must stay, which
    // gives 0x12AB.
    EXPECT_EQ(Exec("write(HB,1,BUB=171)"), 0);
    EXPECT_EQ(Station().holding[200], 0x12AB);
    // Four bits from bit 14 run over the register's end: bits 14 and 15 of 0x4000 give 1 and 0,
    // then bits 0 and 1 of 0x0002 give 0 and 1.
    EXPECT_EQ(Exec("readp(HR,0,BT14,4,a,b,c,v)"), 0);
    EXPECT_EQ((std::vector<int>{Int("a"), Int("b"), Int("c"), Int("v")}),
              (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(Exec("read(C,7,BT00=bit)"), 0);
    EXPECT_EQ(Int("bit"), 1);
    EXPECT_EQ(Changes(station, Station()), std::set<std::string>{"holding 200"});
}

TEST_F(ScriptCommand, FailuresReportTheirCodeAndStoreItWhereTheyShould) {
    // the argument parse fails: nothing stored
    EXPECT_EQ(Exec("readp(XX,0,WUB,2,a,b,rc)"), 2002);
    EXPECT_EQ(Int("rc"), -1);
    EXPECT_EQ(Int("a"), -1);
    // a read-only area is refused after the parse: the code lands in rc
    EXPECT_EQ(Exec("writep(IR,0,WUB,1,5,rc)"), 2003);
    EXPECT_EQ(Int("rc"), 2003);
    // the station answers an exception: 1007 + code, also into rc
    fieldlink_sim::Faults faults;
    // The leading 2 is the exception code, which comes back as 1007 + 2 = 1009.
    faults.exceptions.push_back({2, 0, 99, 0});
    SetFaults(faults);
    EXPECT_EQ(Exec("readp(HR,0,WUB,2,a,b,rc)"), 1009);
    EXPECT_EQ(Int("rc"), 1009);
    EXPECT_EQ(Int("a"), -1);
    SetFaults({});
    // Success is stored as well: rc goes from 1009 back to 0, so a script never sees the code of
    // an earlier command.
    EXPECT_EQ(Exec("readp(HR,0,WUB,2,a,b,rc)"), 0);
    EXPECT_EQ(Int("a"), 100);
    EXPECT_EQ(Int("rc"), 0);
    EXPECT_EQ(Changes(before_, Station()), std::set<std::string>{});
}

TEST_F(ScriptCommand, StationAddressCommandsChangeTheRequests) {
    database().CreateInt("station", -1);
    EXPECT_EQ(Exec("GetAddress(station)"), 0);
    EXPECT_EQ(Int("station"), kStation);
    // no station 9 on the line: the next request goes unanswered
    EXPECT_EQ(Exec("SetAddress(9)"), 0);
    EXPECT_EQ(Exec("read(HR,5,WUB=v)"), 1004);
    // 256 does not fit into the one byte a Modbus frame has for the station, so the command is
    // refused.
    EXPECT_EQ(Exec("SetAddress(256)"), 2007);
    EXPECT_EQ(Exec("SetAddress(1)"), 0);
    EXPECT_EQ(Exec("read(HR,5,WUB=v)"), 0);
    EXPECT_EQ(Int("v"), 105);
}

} // namespace
} // namespace fieldlink_e2e
