// Every data type code, in every byte order and text coding, read by the
// driver's collection from a libmodbus station and compared with what the
// station holds.

#include <cstdint>
#include <variant>

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

namespace fieldlink_e2e {
namespace {

using fieldlink_sim::Wire16;
using fieldlink_sim::Wire32;
using fieldlink_sim::WireFloat;

// The double holds each 32-bit integer and each float used here exactly, so one field serves all
// numeric codes, and the string alternative marks a text channel.
struct Expected {
    int channel;
    std::variant<double, std::string> value;
    std::string what;
};

class CollectValues : public StationTest, public ::testing::WithParamInterface<Orders> {};

TEST_P(CollectValues, EveryCodeDecodesToWhatTheStationHolds) {
    const Orders orders = GetParam();
    DeviceBuilder device(orders);
    StationTables station;
    std::vector<Expected> expected;
    auto expect = [&](int channel, double value, std::string what) {
        expected.push_back({channel, value, std::move(what)});
    };

    // coils and discrete inputs, across a byte boundary
    const std::vector<uint8_t> coils = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
    std::copy(coils.begin(), coils.end(), station.coils.begin());
    // Coil 9 lies in the second byte of a packed coil reply, so a wrong byte step shows there. The
    // four addresses hold 1, 1, 0 and 1.
    for (int address : {0, 3, 5, 9}) {
        expect(device.Add("C", address, "BIT"), coils[static_cast<size_t>(address)],
               "coil " + std::to_string(address));
    }
    station.discrete[1] = 1;
    expect(device.Add("DI", 1, "BIT", 0, "ro"), 1, "input 1");
    expect(device.Add("DI", 3, "BIT", 0, "ro"), 0, "input 3");

    // 16-bit values and bits of a register in the word order
    Put(station.holding, 0, Wire16(0xBEEF, orders.word));
    expect(device.Add("HR", 0, "WUB"), 48879, "WUB");
    // The cast keeps the two's complement pattern: -1234 goes on the wire as 0xFB2E.
    Put(station.holding, 1, Wire16(static_cast<uint16_t>(-1234), orders.word));
    expect(device.Add("HR", 1, "WB"), -1234, "WB");
    // WD reads each hex digit as a decimal one, so 0x9876 gives 9876.
    Put(station.holding, 2, Wire16(0x9876, orders.word));
    expect(device.Add("HR", 2, "WD"), 9876, "WD");
    // 0x8081 has bits 0, 7 and 15 set and bit 1 clear, which catches a swap of bytes or a count
    // from the wrong end.
    Put(station.holding, 3, Wire16(0x8081, orders.word));
    for (int bit : {0, 1, 7, 15}) {
        char type[8];
        std::snprintf(type, sizeof type, "BT%02d", bit);
        expect(device.Add("HR", 3, type), (0x8081 >> bit) & 1, type);
    }

    // 32-bit values in the double-word and float orders
    Put(station.holding, 4, Wire32(4000000000u, orders.dword));
    expect(device.Add("HR", 4, "DUB"), 4000000000.0, "DUB");
    Put(station.holding, 6, Wire32(static_cast<uint32_t>(-2000000000), orders.dword));
    expect(device.Add("HR", 6, "DB"), -2000000000.0, "DB");
    Put(station.holding, 8, Wire32(0x87654321u, orders.dword));
    expect(device.Add("HR", 8, "DD"), 87654321.0, "DD");
    // A float holds -3.140625 exactly, as 201/64, so the comparison needs no tolerance for
    // rounding.
    Put(station.holding, 10, WireFloat(-3.140625f, orders.flt));
    expect(device.Add("HR", 10, "DF"), -3.140625, "DF");

    // text in the device's coding: GB18030 or UTF-16, registers swapped or not
    const std::string text = "Ab中文xy";
    Bytes bytes;
    // For UTF-16 the string order picks the coding itself, while GB18030 has one byte sequence and
    // gets its swapped form from SwapPairs below. Swapping UTF-16 as well would undo the choice.
    std::string error;
    const char* coding =
        orders.encoding == 0 ? "gb18030" : (orders.string_order == 1 ? "utf16be" : "utf16le");
    ASSERT_TRUE(fieldlink_sim::EncodeText(text, coding, bytes, error)) << error;
    if (orders.encoding == 0 && orders.string_order != 1) {
        bytes = fieldlink_sim::SwapPairs(bytes);
    }
    Put(station.holding, 20, bytes);
    // The text takes 8 bytes in GB18030 and 12 in UTF-16, so both fit in the 16 bytes asked for.
    expected.push_back({device.Add("HR", 20, "STR", 16), text, "STR"});

    // input registers
    Put(station.input, 0, Wire16(7, orders.word));
    expect(device.Add("IR", 0, "WUB", 0, "ro"), 7, "IR WUB");
    Put(station.input, 1, WireFloat(1500.0f, orders.flt));
    expect(device.Add("IR", 1, "DF", 0, "ro"), 1500.0, "IR DF");

    // bytes of registers 200 and 201: even addresses high byte, odd low byte
    Put(station.holding, 200, {0x9C, 0x7F, 0x59, 0x80});
    expect(device.Add("HB", 0, "BUB"), 156, "BUB");
    expect(device.Add("HB", 1, "BB"), 127, "BB");
    expect(device.Add("HB", 2, "BD"), 59, "BD");
    expect(device.Add("HB", 3, "BB"), -128, "BB negative");

    // The station is loaded before the device starts, so the first read already meets these
    // values.
    LoadStation(station);
    StartDevice(device.json());
    ASSERT_EQ(CollectAll(), 0);
    for (const auto& e : expected) {
        const auto& slot = Channel(e.channel);
        SCOPED_TRACE(e.what);
        // CollectAll gives up after a bounded number of calls, so a return of 0 does not prove
        // that this channel got a value.
        ASSERT_GT(slot.stores, 0);
        if (std::holds_alternative<std::string>(e.value)) {
            EXPECT_EQ(CleanText(slot.text), std::get<std::string>(e.value));
        } else if (slot.type == DT_DOUBLE) {
            EXPECT_DOUBLE_EQ(slot.number, std::get<double>(e.value));
        } else {
            // The cast needs a value within int's range; 4000000000 is beyond it and has to arrive
            // as DT_DOUBLE.
            EXPECT_EQ(slot.integer, static_cast<int>(std::get<double>(e.value)));
        }
    }
}

// The four sets go through each double-word order and each float order once, and through both text
// codings with each string order.
INSTANTIATE_TEST_SUITE_P(ByteOrders, CollectValues,
                         ::testing::Values(Orders{0, 0, 0, 0, 1}, Orders{1, 1, 1, 0, 0},
                                           Orders{0, 2, 3, 1, 1}, Orders{1, 3, 2, 1, 0}));

} // namespace
} // namespace fieldlink_e2e
