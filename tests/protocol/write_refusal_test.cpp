/*
 * Builds script write blocks that ask for too much and checks that the protocol builder turns them
 * down with -1 while the line stays untouched. Each refused block is run through the fixture's
 * Execute, and two blocks of the largest accepted size show that the limits are not set too low.
 * The last test calls the builder's image operations directly, with a small buffer and a stated
 * room, to see that they respect the room and leave the buffer alone when they refuse.
 */
#include <cstring>

#include "tests/protocol/protocol_fixture.h"
#include "tests/support/case_name.h"

namespace fieldlink_test {
namespace {

constexpr int kWordArea = 9;
constexpr int kCoilArea = 0;

// Writes that would not fit the register image or one request are refused
// before anything goes out.
struct RefusalCase {
    const char* name;
    OrvaDrivers::ScriptDynBlock block;
    unsigned char register_multi_write;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase; without it a failing case is printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

OrvaDrivers::ScriptDynBlock Coils(int count) {
    std::vector<Item> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        items.push_back({i, 64, 1.0});
    }
    return WriteBlock(kCoilArea, 15, items);
}

// Addresses run on without a gap from 100, so the count alone decides whether the block fits one
// function 16 request.
OrvaDrivers::ScriptDynBlock Registers(int count) {
    std::vector<Item> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        items.push_back({100 + i, 83, static_cast<double>(i)});
    }
    return WriteBlock(kWordArea, 16, items);
}

OrvaDrivers::ScriptDynBlock LongText(uint32_t write_code, int registers) {
    // The length is counted in registers, so 513 is one register more than the 512 of the image,
    // however short the text itself is.
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kWordArea, write_code, {{0, 90, 0.0}});
    block.lengths[0] = registers;
    block.names[0] = "text";
    return block;
}

OrvaDrivers::ScriptDynBlock TextInCoils() {
    OrvaDrivers::ScriptDynBlock block = WriteBlock(3, 15, {{0, 90, 0.0}});
    block.names[0] = "AB";
    return block;
}

OrvaDrivers::ScriptDynBlock BitWithLongRead() {
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kWordArea, 6, {{0, 3, 1.0}});
    block.length = 600; // the read before the write would bring 1200 bytes
    return block;
}

class WriteRefusalTest : public ProtocolTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WriteRefusalTest, RefusedWithoutTouchingTheLine) {
    property.register_multi_write = GetParam().register_multi_write;
    // Any frame that did go out would be echoed as a success, so -1 can only come from a refusal
    // before sending.
    line.SetResponder(WriteEcho);
    EXPECT_EQ(Execute(GetParam().block), -1);
    EXPECT_TRUE(line.Sent().empty());
    // The refusal also has to come before the line is cleared, not just before the send.
    EXPECT_EQ(line.clear_calls, 0);
}

// Offsets count from the first item's address. With a first item at 0, a two-register value at 511
// needs registers 511 and 512, and 512 is already outside; coil 8192 is the first bit of byte
// 1024. An item below the first address would land before the start of the image.
INSTANTIATE_TEST_SUITE_P(
    Overflows, WriteRefusalTest,
    ::testing::Values(
        RefusalCase{"register_beyond_image", WriteBlock(kWordArea, 6, {{0, 83, 1}, {512, 83, 2}}),
                    0},
        RefusalCase{"dword_across_image_end", WriteBlock(kWordArea, 6, {{0, 83, 1}, {511, 86, 2}}),
                    1},
        RefusalCase{"item_below_first_address",
                    WriteBlock(kWordArea, 16, {{10, 83, 1}, {9, 83, 2}}), 0},
        RefusalCase{"bit_below_first_address", WriteBlock(kWordArea, 6, {{10, 3, 1}, {9, 4, 1}}),
                    0},
        RefusalCase{"byte_beyond_image_in_odd_half",
                    WriteBlock(8, 6, {{0, 80, 1}, {511, 80, 2, 1}, {512, 80, 3, 1}}), 0},
        RefusalCase{"read_longer_than_image", BitWithLongRead(), 0},
        // a bit of an area counted in bits has no place in a register
        RefusalCase{"function6_without_register", WriteBlock(2, 6, {{0, 3, 1}}), 0},
        RefusalCase{"function16_124_registers", Registers(124), 0},
        RefusalCase{"text_longer_than_image", LongText(16, 513), 1},
        RefusalCase{"text_split_beyond_image", LongText(6, 513), 0},
        RefusalCase{"text_length_negative", LongText(16, -1), 1},
        RefusalCase{"coil_beyond_image", WriteBlock(kCoilArea, 15, {{0, 64, 1}, {8192, 64, 1}}), 0},
        RefusalCase{"coil_below_first_address", WriteBlock(kCoilArea, 15, {{8, 64, 1}, {7, 64, 1}}),
                    0},
        RefusalCase{"word_beyond_coil_image", WriteBlock(3, 15, {{0, 64, 1}, {16368, 86, 1}}), 0},
        RefusalCase{"function15_1969_coils", Coils(1969), 0},
        RefusalCase{"text_in_coil_write", TextInCoils(), 1},
        RefusalCase{"value_in_coil_area_without_layout", WriteBlock(kNoRulesArea, 15, {{0, 83, 1}}),
                    0}),
    fieldlink_test::CaseName());

TEST_F(WriteRefusalTest, LargestRequestsStillGoOut) {
    line.SetResponder(WriteEcho);
    EXPECT_EQ(Execute(Registers(123)), 8);
    ASSERT_EQ(line.Sent().size(), 1u);
    // Seven bytes precede the data and two checksum bytes follow it; 123 registers give 246 data
    // bytes, as do 1968 coils at eight to a byte.
    EXPECT_EQ(line.Sent()[0].size(), 9u + 246u);
    EXPECT_EQ(line.Sent()[0][6], 246);

    EXPECT_EQ(Execute(Coils(1968)), 8);
    ASSERT_EQ(line.Sent().size(), 2u);
    EXPECT_EQ(line.Sent()[1].size(), 9u + 246u);
    EXPECT_EQ(line.Sent()[1][4], 1968 >> 8);
    EXPECT_EQ(line.Sent()[1][5], 1968 & 0xFF);
}

// Called directly, the image operations stay inside the room they are given.
TEST_F(WriteRefusalTest, DirectCallsStayInsideTheImage) {
    unsigned char image[16];
    std::memset(image, 0x5A, sizeof image);
    // Register 4 occupies bytes 8 and 9, so the block needs ten bytes of room; coil 64 is the
    // first bit of byte 8 and needs nine.
    const OrvaDrivers::ScriptDynBlock registers =
        WriteBlock(kWordArea, 16, {{0, 83, 1.0}, {4, 83, 2.0}});
    EXPECT_EQ(builder.WriteRegister(*request, registers, property, image, 8), -1);
    const OrvaDrivers::ScriptDynBlock coils = WriteBlock(kCoilArea, 15, {{0, 64, 1}, {64, 64, 1}});
    // Starts at a value the call must overwrite: a refusal reports a quantity of 0.
    int quantity = -1;
    EXPECT_EQ(builder.WriteMultiCoils(*request, coils, property, image, 8, quantity), -1);
    EXPECT_EQ(quantity, 0);
    // The first item of each block would have fitted, yet a refused call may not leave even that
    // one behind.
    for (unsigned char byte : image) {
        EXPECT_EQ(byte, 0x5A);
    }

    // With exactly ten bytes of room the call succeeds and returns the registers spanned, 0 to 4,
    // including the gap between the two items.
    EXPECT_EQ(builder.WriteRegister(*request, registers, property, image, 10), 5);
    EXPECT_EQ(image[8], 0x00);
    EXPECT_EQ(image[9], 0x02);
    EXPECT_EQ(image[10], 0x5A);
}

} // namespace
} // namespace fieldlink_test
