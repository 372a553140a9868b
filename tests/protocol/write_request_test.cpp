/*
 * Checks the exact frames that script write blocks put on the line, and the result each exchange
 * returns. A block goes through the fixture's Execute to a fake line that either echoes every
 * write or plays back queued replies, and the frames it recorded are then compared byte by byte.
 * The tests cover plain requests, writes split into one frame per register or coil, and bits and
 * bytes that need their register read first. Sent frames pile up within a test, so later checks
 * look at the last frame or at a fixed index.
 */
#include <limits>

#include "tests/protocol/protocol_fixture.h"
#include "tests/support/case_name.h"

namespace fieldlink_test {
namespace {

constexpr int kWordArea = 9; // bits of 16-bit registers
constexpr int kByteArea = 8; // two bytes per register
constexpr int kCoilArea = 0;

// Every write is answered by its echo unless a test takes the responder off; tests that queue
// their own replies do that first.
class WriteRequestTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        line.SetResponder(WriteEcho);
    }
};

TEST_F(WriteRequestTest, SingleRegister) {
    property.station = 0x11;
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, {{1, 83, 3.0}})), 8);
    ASSERT_EQ(line.Sent().size(), 1u);
    // The checksum is spelled out here instead of coming from WithCrc, so this frame also checks
    // the checksum independently of the helper.
    EXPECT_EQ(line.Sent()[0], (Bytes{0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9a, 0x9b}));
}

TEST_F(WriteRequestTest, MultipleRegisters) {
    // Neighbouring addresses share one request: quantity 2, byte count 4, then 10 as 00 0A and 258
    // as 01 02.
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 16, {{1, 83, 10.0}, {2, 83, 258.0}})), 8);
    ASSERT_EQ(line.Sent().size(), 1u);
    EXPECT_EQ(line.Sent()[0], (Bytes{0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0a, 0x01,
                                     0x02, 0x92, 0x30}));
}

TEST_F(WriteRequestTest, SingleCoilValues) {
    const struct {
        double value;
        Bytes frame;
    } cases[] = {
        {1.0, {0x01, 0x05, 0x00, 0xac, 0xff, 0x00, 0x4c, 0x1b}},
        {0.3, WithCrc({0x01, 0x05, 0x00, 0xac, 0x00, 0x00})},
        {-0.7, {0x01, 0x05, 0x00, 0xac, 0xff, 0x00, 0x4c, 0x1b}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Execute(WriteBlock(kCoilArea, 5, {{0xac, 64, c.value}})), 8);
        EXPECT_EQ(line.Sent().back(), c.frame) << c.value;
    }
}

TEST_F(WriteRequestTest, SingleCoilPackedWhenDeviceAsksForIt) {
    property.coil_multi_write = 1;
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kCoilArea, 5, {{0xac, 64, 1.0}});
    // Values are packed with the first in the lowest bit: 1, 0, 1, 1 make 0x0D, and the ninth
    // value starts the second byte as 0x01. These two bytes replace the usual FF 00.
    block.values = {1, 0, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Execute(block), 8);
    EXPECT_EQ(line.Sent().back(), WithCrc({0x01, 0x05, 0x00, 0xac, 0x0d, 0x01}));
}

TEST_F(WriteRequestTest, MultipleCoils) {
    // The first eight values set bits 0, 2, 3, 6 and 7, which makes 0xCD; the remaining two make
    // 0x01, with the unused upper bits left zero.
    const double pattern[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
    std::vector<Item> items;
    items.reserve(10);
    for (int i = 0; i < 10; ++i) {
        items.push_back({0x13 + i, 64, pattern[i]});
    }
    EXPECT_EQ(Execute(WriteBlock(kCoilArea, 15, items)), 8);
    ASSERT_EQ(line.Sent().size(), 1u);
    EXPECT_EQ(line.Sent()[0],
              (Bytes{0x01, 0x0f, 0x00, 0x13, 0x00, 0x0a, 0x02, 0xcd, 0x01, 0x72, 0xcb}));
}

TEST_F(WriteRequestTest, MultipleCoilsWithWordValue) {
    // a 16-bit value in a kind 3 area fills sixteen coils
    EXPECT_EQ(Execute(WriteBlock(3, 15, {{0, 83, 0x1234}})), 8);
    // The quantity counts coils, so one word gives 0x10. The high byte of the value goes first and
    // therefore lands in the eight lowest coils.
    EXPECT_EQ(line.Sent().back(), WithCrc({0x01, 0x0f, 0x00, 0x00, 0x00, 0x10, 0x02, 0x12, 0x34}));
}

// A function-6 frame carries one register: wider values and blocks of several
// registers go out as one single-register write per register, in order.
TEST_F(WriteRequestTest, FunctionSixWritesOneRegisterAFrame) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<Bytes> frames;
    };
    // The high word takes the lower address: 0x12345678 sends 0x1234 to 0x12C and 0x5678 to 0x12D.
    // The float 1.0 is 0x3F800000, and -1 becomes 0xFFFF.
    const Case cases[] = {
        {"u32",
         {{0x12c, 86, 0x12345678}},
         {WithCrc({0x01, 0x06, 0x01, 0x2c, 0x12, 0x34}),
          WithCrc({0x01, 0x06, 0x01, 0x2d, 0x56, 0x78})}},
        {"float",
         {{7, 89, 1.0}},
         {WithCrc({0x01, 0x06, 0x00, 0x07, 0x3f, 0x80}),
          WithCrc({0x01, 0x06, 0x00, 0x08, 0x00, 0x00})}},
        {"three_words",
         {{2, 83, 1}, {3, 83, 2}, {4, 84, -1}},
         {WithCrc({0x01, 0x06, 0x00, 0x02, 0x00, 0x01}),
          WithCrc({0x01, 0x06, 0x00, 0x03, 0x00, 0x02}),
          WithCrc({0x01, 0x06, 0x00, 0x04, 0xff, 0xff})}},
    };
    // Allowing multi-register writes does not change function 6, which still sends one frame per
    // register.
    property.register_multi_write = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks where this case's frames begin, since earlier cases have already left theirs in
        // the list.
        const size_t before = line.Sent().size();
        // The result is the length of a single echo, 8 bytes, and not the sum over all frames.
        EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, c.items)), 8);
        EXPECT_EQ(
            std::vector<Bytes>(line.Sent().begin() + static_cast<long>(before), line.Sent().end()),
            c.frames);
    }
}

// A 16-bit value at an odd address of a byte-packing area spans two registers:
// both are read, and each is written back alone.
TEST_F(WriteRequestTest, FunctionSixOddWordOfBytePairs) {
    line.SetResponder(nullptr);
    // The fourth item field picks the odd byte. The value covers bytes 1 and 2 of the four that
    // were read, so 11 22 33 44 becomes 11 AB CD 44, and the outer bytes 0x11 and 0x44 survive.
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kByteArea, 6, {{0, 83, 0xabcd, 1}}, 2);
    line.QueueReply(WithCrc({0x01, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44}));
    line.QueueReply(WithCrc({0x01, 0x06, 0x00, 0x00, 0x11, 0xab}));
    line.QueueReply(WithCrc({0x01, 0x06, 0x00, 0x01, 0xcd, 0x44}));
    EXPECT_EQ(Execute(block), 8);
    EXPECT_EQ(line.Sent(), (std::vector<Bytes>{WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}),
                                               WithCrc({0x01, 0x06, 0x00, 0x00, 0x11, 0xab}),
                                               WithCrc({0x01, 0x06, 0x00, 0x01, 0xcd, 0x44})}));
}

// Several coils through function 5: one single-coil write each, in address
// order, up to the first failure.
TEST_F(WriteRequestTest, FunctionFiveWritesCoilsOneByOne) {
    // The items are given as 2, 4, 3 but must leave as 2, 3, 4.
    EXPECT_EQ(Execute(WriteBlock(kCoilArea, 5, {{2, 64, 0}, {4, 64, 0}, {3, 64, 1}})), 8);
    EXPECT_EQ(line.Sent(), (std::vector<Bytes>{WithCrc({0x01, 0x05, 0x00, 0x02, 0x00, 0x00}),
                                               WithCrc({0x01, 0x05, 0x00, 0x03, 0xff, 0x00}),
                                               WithCrc({0x01, 0x05, 0x00, 0x04, 0x00, 0x00})}));

    line.SetResponder(nullptr);
    line.QueueReply(WriteEcho(WithCrc({0x01, 0x05, 0x00, 0x02, 0x00, 0x00})));
    // An exception reply to the second coil ends the block with -9. Together with the three
    // earlier frames five have been sent, and coil 4 gets no request.
    line.QueueReply(WithCrc({0x01, 0x85, 0x02}));
    EXPECT_EQ(Execute(WriteBlock(kCoilArea, 5, {{2, 64, 0}, {3, 64, 1}, {4, 64, 0}}), 1), -9);
    ASSERT_EQ(line.Sent().size(), 5u);
    EXPECT_EQ(line.Sent()[4], WithCrc({0x01, 0x05, 0x00, 0x03, 0xff, 0x00}));
}

struct SplitCase {
    const char* name;
    unsigned char dword_format;
    unsigned char float_format;
    unsigned char word_format;
    int type;
    double value;
    Bytes wire; // the four data bytes as a two-register write carries them
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitWriteTest : public WriteRequestTest, public ::testing::WithParamInterface<SplitCase> {};

// The byte order a device is set to must not depend on how the value travels: both frames of the
// split write together carry the same four bytes as the single function 16 request.
TEST_P(SplitWriteTest, TwoSingleWritesPutTheSameBytesOnTheWire) {
    const SplitCase& c = GetParam();
    property.dword_format = c.dword_format;
    property.float_format = c.float_format;
    property.word_format = c.word_format;
    // The formats are set before this call, while register_multi_write is switched afterwards
    // without another one.
    Remake();

    property.register_multi_write = 0;
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, {{5, c.type, c.value}})), 8);
    ASSERT_EQ(line.Sent().size(), 2u);
    EXPECT_EQ(line.Sent()[0], WithCrc({0x01, 0x06, 0x00, 0x05, c.wire[0], c.wire[1]}));
    EXPECT_EQ(line.Sent()[1], WithCrc({0x01, 0x06, 0x00, 0x06, c.wire[2], c.wire[3]}));

    property.register_multi_write = 1;
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 16, {{5, c.type, c.value}})), 8);
    ASSERT_EQ(line.Sent().size(), 3u);
    EXPECT_EQ(line.Sent()[2], WithCrc({0x01, 0x10, 0x00, 0x05, 0x00, 0x02, 0x04, c.wire[0],
                                       c.wire[1], c.wire[2], c.wire[3]}));
}

// Starting from 11 22 33 44, format 2 swaps the words and format 3 reverses all four bytes.
// Setting word_format to 1 leaves these 32-bit results as they are. The float case gives only
// float_format a value: 1.0 is 3F 80 00 00, and swapping the bytes within each word gives 80 3F 00
// 00.
INSTANTIATE_TEST_SUITE_P(
    Orders, SplitWriteTest,
    ::testing::Values(
        SplitCase{"u32_1234", 0, 0, 0, 86, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
        SplitCase{"u32_1234_words_low_first", 0, 0, 1, 86, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
        SplitCase{"u32_3412", 2, 0, 0, 86, 0x11223344, {0x33, 0x44, 0x11, 0x22}},
        SplitCase{"u32_4321_words_low_first", 3, 0, 1, 86, 0x11223344, {0x44, 0x33, 0x22, 0x11}},
        SplitCase{"s32_negative", 0, 0, 0, 87, -2, {0xff, 0xff, 0xff, 0xfe}},
        SplitCase{"bcd32", 0, 0, 0, 88, 12345678, {0x12, 0x34, 0x56, 0x78}},
        SplitCase{"float_2143_uses_float_order", 0, 1, 0, 89, 1.0, {0x80, 0x3f, 0x00, 0x00}}),
    fieldlink_test::CaseName());

// The whole block is refused, so the 16-bit value at address 4 is not sent either, although it
// would need no splitting.
TEST_F(WriteRequestTest, WideValueNotFirstCannotBeSplit) {
    property.register_multi_write = 0;
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 16, {{4, 83, 1.0}, {5, 86, 0x11223344}})), -1);
    EXPECT_TRUE(line.Sent().empty());
}

TEST_F(WriteRequestTest, TextSplitIntoRegisters) {
    property.register_multi_write = 0;
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kWordArea, 6, {{10, 90, 0.0}});
    block.names[0] = "ABC";
    // Two registers hold four characters, so the three of the text are followed by a zero byte.
    block.lengths[0] = 2;
    EXPECT_EQ(Execute(block), 8);
    ASSERT_EQ(line.Sent().size(), 2u);
    EXPECT_EQ(line.Sent()[0], WithCrc({0x01, 0x06, 0x00, 0x0a, 0x41, 0x42}));
    EXPECT_EQ(line.Sent()[1], WithCrc({0x01, 0x06, 0x00, 0x0b, 0x43, 0x00}));
}

TEST_F(WriteRequestTest, TextInOneRequest) {
    property.register_multi_write = 1;
    // Swaps the two characters within each register: 41 42 becomes 42 41, and 43 00 becomes 00 43.
    // The number 7 in front of the text keeps its byte order.
    property.string_in_order = false;
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kWordArea, 16, {{10, 83, 7.0}, {11, 90, 0.0}});
    block.names[1] = "ABC";
    block.lengths[1] = 2;
    EXPECT_EQ(Execute(block), 8);
    ASSERT_EQ(line.Sent().size(), 1u);
    EXPECT_EQ(line.Sent()[0], WithCrc({0x01, 0x10, 0x00, 0x0a, 0x00, 0x03, 0x06, 0x00, 0x07, 0x42,
                                       0x41, 0x00, 0x43}));
}

TEST_F(WriteRequestTest, TwoTextsInOneRequestKeepTheirOwnBytes) {
    property.register_multi_write = 1;
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kWordArea, 16, {{0, 90, 0.0}, {1, 90, 0.0}});
    // Names run parallel to the items, so each text must be taken from its own index; a shared
    // buffer would show the same characters twice.
    block.names = {"AB", "CD"};
    EXPECT_EQ(Execute(block), 8);
    EXPECT_EQ(line.Sent().back(),
              WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x41, 0x42, 0x43, 0x44}));
}

// Values that have no integer form must still give defined bytes. NaN and minus infinity come out
// as 0x0000 in the 16-bit types, 1e300 becomes 0xFFFFFFFF in type 86, and it becomes infinity,
// 0x7F800000, as a float.
TEST_F(WriteRequestTest, SaturatedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    property.register_multi_write = 1;
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 16,
                                 {{0, 83, nan}, {1, 84, -inf}, {2, 86, 1e300}, {4, 89, 1e300}})),
              8);
    EXPECT_EQ(line.Sent().back(),
              WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x06, 0x0c, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
                       0xff, 0xff, 0x7f, 0x80, 0x00, 0x00}));
}

// Bits and bytes keep the rest of their register as the station holds it.
struct ReadModifyCase {
    const char* name;
    int area;
    Item item;
    Bytes registers; // as read
    Bytes written;
};

void PrintTo(const ReadModifyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadBeforeWriteTest : public ProtocolTest,
                            public ::testing::WithParamInterface<ReadModifyCase> {};

// The write frame must contain the queued register contents with only the addressed bit or byte
// changed. The result is the length of the write's echo, 8, and not that of the 7-byte read reply.
TEST_P(ReadBeforeWriteTest, PatchesWhatWasRead) {
    const ReadModifyCase& c = GetParam();
    OrvaDrivers::ScriptDynBlock block = WriteBlock(c.area, 6, {c.item});
    block.addresses[0] = 0;
    Bytes read_reply = {0x01, 0x03, 0x02};
    read_reply.insert(read_reply.end(), c.registers.begin(), c.registers.end());
    line.QueueReply(WithCrc(read_reply));
    line.QueueReply(WithCrc({0x01, 0x06, 0x00, 0x00, c.written[0], c.written[1]}));
    EXPECT_EQ(Execute(block), 8);
    ASSERT_EQ(line.Sent().size(), 2u);
    EXPECT_EQ(line.Sent()[0], WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(line.Sent()[1], WithCrc({0x01, 0x06, 0x00, 0x00, c.written[0], c.written[1]}));
}

// In area 5 bits and bytes pick opposite halves: a bit at an even address lies in the second byte
// on the wire, while a byte at an even address is the first. Setting bit 3 turns 0x00F0 into
// 0x00F8, and clearing bit 12 turns 0xFFFF into 0xEFFF. Bit 16 lies outside the register, which is
// still written back, unchanged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadBeforeWriteTest,
    ::testing::Values(
        ReadModifyCase{"bit_of_word", kWordArea, {0, 3, 1.0}, {0x00, 0xf0}, {0x00, 0xf8}},
        ReadModifyCase{"bit_of_word_cleared", kWordArea, {0, 12, 0.0}, {0xff, 0xff}, {0xef, 0xff}},
        ReadModifyCase{
            "bit_beyond_word_changes_nothing", kWordArea, {0, 16, 1.0}, {0x12, 0x34}, {0x12, 0x34}},
        ReadModifyCase{"bit_of_low_byte", 5, {0, 0, 1.0}, {0x12, 0x30}, {0x12, 0x31}},
        ReadModifyCase{
            "bit_of_high_byte_odd_address", 5, {0, 0, 1.0, 1}, {0x12, 0x30}, {0x13, 0x30}},
        ReadModifyCase{"byte_area_even", kByteArea, {0, 80, 0xab}, {0x12, 0x34}, {0xab, 0x34}},
        ReadModifyCase{"byte_area_odd", kByteArea, {0, 80, 0xab, 1}, {0x12, 0x34}, {0x12, 0xab}},
        // read back where collection reads it: an odd address is the second byte
        ReadModifyCase{"byte_of_register_even", 5, {0, 80, 0xab}, {0x12, 0x34}, {0xab, 0x34}},
        ReadModifyCase{"byte_of_register_odd", 5, {0, 81, -2, 1}, {0x12, 0x34}, {0x12, 0xfe}},
        ReadModifyCase{"bcd_byte", kWordArea, {0, 82, 59}, {0x12, 0x34}, {0x59, 0x34}}),
    fieldlink_test::CaseName());

TEST_F(ReadBeforeWriteTest, FailedReadWritesNothing) {
    line.QueueNothing();
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, {{0, 3, 1.0}})), -4);
    EXPECT_EQ(line.Sent().size(), 1u);

    line.QueueNothing(); // the line stays quiet after the missed reply
    // An exception reply ends the read with -9, unlike the -4 of a missing reply; both frames sent
    // so far are reads.
    line.QueueReply(WithCrc({0x01, 0x83, 0x02}));
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, {{0, 3, 1.0}})), -9);
    EXPECT_EQ(line.Sent().size(), 2u);
}

TEST_F(ReadBeforeWriteTest, OnlyOneAttemptForTheRead) {
    line.QueueNothing();
    // A second try would find this good reply; the result -4 and the single frame show that the
    // three tries allowed do not apply to the read.
    line.QueueReply(WithCrc({0x01, 0x03, 0x02, 0x00, 0x00}));
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, {{0, 3, 1.0}}), 3), -4);
    EXPECT_EQ(line.Sent().size(), 1u);
}

TEST_F(WriteRequestTest, FailedPartStopsTheRest) {
    line.SetResponder(nullptr);
    line.QueueNothing();
    line.QueueNothing();
    property.register_multi_write = 0;
    EXPECT_EQ(Execute(WriteBlock(kWordArea, 6, {{5, 86, 0x11223344}}), 2), -4);
    EXPECT_EQ(line.Sent().size(), 2u); // two attempts of the first part only
    for (const Bytes& frame : line.Sent()) {
        // Byte 3 is the low half of the address: both frames go to register 5, and register 6, the
        // second half of the value, is left alone.
        EXPECT_EQ(frame[3], 0x05);
    }
}

TEST_F(WriteRequestTest, ScriptReadBlockIsARead) {
    line.SetResponder(nullptr);
    line.QueueReply(WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A}));
    OrvaDrivers::ScriptDynBlock block = WriteBlock(kWordArea, 6, {{0, 83, 0.0}});
    // The flag overrides the write function in the block. The reply has 7 bytes: three of header,
    // two of data and two of checksum.
    block.is_read = true;
    EXPECT_EQ(Execute(block), 7);
    EXPECT_EQ(Unread(*reply), (Bytes{0x00, 0x2A}));
}

} // namespace
} // namespace fieldlink_test
