// Channel writes through the driver: each Modbus write function changes
// exactly the coils or registers meant, and nothing else in the station.

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

namespace fieldlink_e2e {
namespace {

using fieldlink_sim::Wire16;
using fieldlink_sim::Wire32;
using fieldlink_sim::WireFloat;

struct WriteCase {
    const char* what;
    const char* area;
    int address;
    const char* type;
    const char* value;
    int register_multi_write;
    std::set<std::string> changes; // what must differ afterwards, and nothing else
    long requests;                 // frames the write takes
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.what;
}

class ChannelWrite : public StationTest, public ::testing::WithParamInterface<WriteCase> {
protected:
    // Something in every register and coil near the writes, so that a write
    // that touches too much shows.
    static StationTables Filled() {
        StationTables station;
        for (int i = 0; i < 64; ++i) {
            station.coils[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 3 == 0);
        }
        for (int i = 0; i < 300; ++i) {
            station.holding[static_cast<size_t>(i)] = static_cast<uint16_t>(0x1111 * (i % 15 + 1));
        }
        station.holding[40] = 0x00F0;
        station.holding[200] = 0x1234;
        return station;
    }
};

TEST_P(ChannelWrite, ChangesExactlyTheIntendedUnits) {
    const WriteCase& c = GetParam();
    DeviceBuilder device;
    device.Set("register_multi_write", c.register_multi_write);
    const int channel = device.Add(c.area, c.address, c.type);
    const StationTables before = Filled();
    LoadStation(before);
    StartDevice(device.json());
    monitor_->ResetCounters();

    std::string error;
    ASSERT_EQ(session_.Write(channel, c.value, error), 0) << error;

    const StationTables after = Station();
    EXPECT_EQ(Changes(before, after), c.changes);
    EXPECT_EQ(monitor_->requests(), c.requests);
    // the new value reads back through collection
    ASSERT_EQ(CollectAll(), 0);
    const auto& slot = Channel(channel);
    const double read_back = slot.type == DT_DOUBLE ? slot.number : slot.integer;
    EXPECT_DOUBLE_EQ(read_back, std::stod(c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Functions, ChannelWrite,
    ::testing::Values(
        // function 5: one coil
        WriteCase{"coil_fc5", "C", 5, "BIT", "1", 1, {"coil 5"}, 1},
        // function 6: one register
        WriteCase{"register_fc6", "H6", 10, "WUB", "48879", 1, {"holding 10"}, 1},
        // function 16: a float over two registers
        WriteCase{"float_fc16", "HR", 30, "DF", "2.5", 1, {"holding 30", "holding 31"}, 1},
        // a bit of a register: read the register, then function 6 with the bit set
        WriteCase{"bit_read_before_write", "H6", 40, "BT03", "1", 1, {"holding 40"}, 2},
        // a byte of register 200: read it, then function 6 with that byte replaced;
        // even addresses are the high byte, odd ones the low byte
        WriteCase{"high_byte_read_before_write", "HB", 0, "BUB", "90", 1, {"holding 200"}, 2},
        WriteCase{"low_byte_read_before_write", "HB", 1, "BUB", "90", 1, {"holding 200"}, 2},
        // a 32-bit value without multi-register writes: two single-register writes
        WriteCase{
            "split_32bit_fc6", "H6", 50, "DUB", "287454020", 0, {"holding 50", "holding 51"}, 2},
        // function 6 carries one register a frame, multi-register writes or not
        WriteCase{"wide_fc6_one_register_a_frame",
                  "H6",
                  52,
                  "DUB",
                  "287454020",
                  1,
                  {"holding 52", "holding 53"},
                  2}),
    [](const ::testing::TestParamInfo<WriteCase>& tested) {
        return std::string(tested.param.what);
    });

// The exact register contents of the writes above, independent of read-back.
TEST_F(ChannelWrite, WritesPutTheValueBytesInPlace) {
    DeviceBuilder device(Orders{0, 2, 3, 0, 1});
    device.Set("register_multi_write", 0);
    const int bit = device.Add("H6", 40, "BT03");
    const int byte = device.Add("HB", 0, "BUB");
    const int split = device.Add("H6", 50, "DUB");
    const int coil = device.Add("C", 6, "BIT");
    const StationTables before = Filled();
    LoadStation(before);
    StartDevice(device.json());

    std::string error;
    ASSERT_EQ(session_.Write(bit, "1", error), 0);
    ASSERT_EQ(session_.Write(byte, "0x5A", error), 0);
    ASSERT_EQ(session_.Write(split, "0x11223344", error), 0);
    ASSERT_EQ(session_.Write(coil, "0", error), 0);

    const StationTables after = Station();
    EXPECT_EQ(after.holding[40], 0x00F8);
    EXPECT_EQ(after.holding[200], 0x5A34);
    const std::vector<uint16_t> split_words = fieldlink_sim::WireToRegisters(Wire32(0x11223344, 2));
    EXPECT_EQ(after.holding[50], split_words[0]);
    EXPECT_EQ(after.holding[51], split_words[1]);
    EXPECT_EQ(after.coils[6], 0);
    EXPECT_EQ(
        Changes(before, after),
        (std::set<std::string>{"holding 40", "holding 200", "holding 50", "holding 51", "coil 6"}));
}

// Function 15 packs several coils into one request (a script write).
TEST_F(ChannelWrite, CoilListGoesOutAsOneMultiCoilWrite) {
    DeviceBuilder device;
    device.Add("CM", 20, "BIT");
    const StationTables before = Filled();
    LoadStation(before);
    StartDevice(device.json());
    monitor_->ResetCounters();

    ASSERT_EQ(Exec("writep(CM,20,BIT,3,0,0,1)"), 2004); // BIT is no command name
    ASSERT_EQ(Exec("writep(CM,20,BT00,3,0,0,1)"), 0);

    const StationTables after = Station();
    EXPECT_EQ(monitor_->requests(), 1);
    EXPECT_EQ(after.coils[20], 0);
    EXPECT_EQ(after.coils[21], 0);
    EXPECT_EQ(after.coils[22], 1);
    EXPECT_EQ(Changes(before, after), (std::set<std::string>{"coil 21", "coil 22"}));
}

// Function 5 writes several coils of a script command one by one.
TEST_F(ChannelWrite, CoilListThroughFunctionFiveWritesEachCoil) {
    DeviceBuilder device;
    device.Add("C", 2, "BIT");
    const StationTables before = Filled();
    LoadStation(before);
    StartDevice(device.json());
    monitor_->ResetCounters();

    ASSERT_EQ(Exec("writep(C,2,BT00,3,1,0,1)"), 0);

    const StationTables after = Station();
    EXPECT_EQ(monitor_->requests(), 3);
    EXPECT_EQ(after.coils[2], 1);
    EXPECT_EQ(after.coils[3], 0);
    EXPECT_EQ(after.coils[4], 1);
    EXPECT_EQ(Changes(before, after), (std::set<std::string>{"coil 2", "coil 3", "coil 4"}));
}

} // namespace
} // namespace fieldlink_e2e
