/*
 * Checks the frames that BuildReadProtocol leaves in the request coder and the number it returns,
 * which is the length of the reply to expect, or 0 when no request can be made. The table covers
 * functions, addresses and CRC order. The single tests cover the byte order of the header,
 * refusals, the list form, and the frame a block keeps between builds.
 */
#include "tests/protocol/protocol_fixture.h"
#include "tests/support/case_name.h"

namespace fieldlink_test {
namespace {

struct ReadCase {
    const char* name;
    uint32_t read_code;
    int32_t address;
    int32_t length;
    // 1 puts the high byte of the CRC first; other values put the low byte first.
    unsigned char crc_order;
    Bytes frame;
    // Reply length: 5 bytes for station, function, byte count and CRC, plus the data. Ten
    // registers take 20 bytes and give 25; 37 coils round up to 5 bytes and give 10.
    int expected;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadRequestTest : public ProtocolTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRequestTest, BuildsFrameAndExpectedReplyLength) {
    const ReadCase& c = GetParam();
    property.crc_format = c.crc_order == 1 ? OrvaDrivers::format12 : OrvaDrivers::format21;
    EXPECT_EQ(
        builder.BuildReadProtocol(ReadBlock(c.read_code, c.address, c.length), property, *request),
        c.expected);
    EXPECT_EQ(Unread(*request), c.frame);
}

// Eight and nine inputs lie on either side of a byte boundary: one data byte gives 6, two give 7.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReadRequestTest,
    ::testing::Values(
        ReadCase{"registers", 3, 0, 10, 0, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}, 25},
        ReadCase{"coils", 1, 0x13, 37, 0, {0x01, 0x01, 0x00, 0x13, 0x00, 0x25, 0x0C, 0x14}, 10},
        ReadCase{
            "crc_high_first", 3, 0, 10, 1, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xCD, 0xC5}, 25},
        ReadCase{"eight_inputs", 2, 0, 8, 0, WithCrc({0x01, 0x02, 0x00, 0x00, 0x00, 0x08}), 6},
        ReadCase{"nine_inputs", 2, 0, 9, 0, WithCrc({0x01, 0x02, 0x00, 0x00, 0x00, 0x09}), 7},
        ReadCase{"input_registers_high_address", 4, 0x1234, 2, 0,
                 WithCrc({0x01, 0x04, 0x12, 0x34, 0x00, 0x02}), 9}),
    fieldlink_test::CaseName());

TEST_F(ReadRequestTest, HeaderStaysHighByteFirstWhateverTheDeviceWordOrder) {
    property.word_format = 1;
    // SetUp made the coders with the old word format, so without this the test would not exercise
    // the new one.
    Remake();
    EXPECT_EQ(builder.BuildReadProtocol(ReadBlock(3, 0, 10), property, *request), 25);
    EXPECT_EQ(Unread(*request), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
}

TEST_F(ReadRequestTest, UnreadableAreaLeavesCoderAlone) {
    // Puts a valid frame into the coder first, so that the refusal below has something it could
    // damage.
    builder.BuildReadProtocol(ReadBlock(3, 0, 10), property, *request);
    const Bytes before = Unread(*request);
    EXPECT_EQ(builder.BuildReadProtocol(ReadBlock(255, 0, 10), property, *request), 0);
    EXPECT_EQ(Unread(*request), before);
}

TEST_F(ReadRequestTest, ListFormUsesFirstBlockOnly) {
    OrvaDrivers::DynBlock first = ReadBlock(3, 0, 10);
    OrvaDrivers::DynBlock second = ReadBlock(1, 0x13, 37);
    // The second block would give 10 and another frame, so the result tells which one was used.
    EXPECT_EQ(builder.BuildReadProtocol({&first, &second}, property, *request), 25);
    EXPECT_EQ(Unread(*request), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(builder.BuildReadProtocol(std::vector<OrvaDrivers::DynBlock*>{}, property, *request),
              0);
}

// A block keeps the request it was first built with; every change to what the
// frame is made from must give the frame a block never built before gets.
TEST_F(ReadRequestTest, KeptFrameFollowsEveryChangeOfItsInputs) {
    struct Change {
        const char* name;
        void (*apply)(OrvaDrivers::Property&, OrvaDrivers::DynBlock&);
    };
    const Change changes[] = {
        {"station", [](OrvaDrivers::Property& p, OrvaDrivers::DynBlock&) { p.station = 7; }},
        {"crc order", [](OrvaDrivers::Property& p,
                         OrvaDrivers::DynBlock&) { p.crc_format = OrvaDrivers::format12; }},
        {"function", [](OrvaDrivers::Property&, OrvaDrivers::DynBlock& b) { b.read_code = 4; }},
        {"address", [](OrvaDrivers::Property&, OrvaDrivers::DynBlock& b) { b.addresses[0] = 9; }},
        {"length", [](OrvaDrivers::Property&, OrvaDrivers::DynBlock& b) { b.length = 11; }},
    };
    for (const Change& change : changes) {
        // Fresh copies in each round keep the changes apart; otherwise a later change would be
        // tested on top of the earlier ones.
        OrvaDrivers::Property changed = property;
        OrvaDrivers::DynBlock kept = ReadBlock(3, 0, 10);
        ASSERT_EQ(builder.BuildReadProtocol(kept, changed, *request), 25) << change.name;
        const Bytes first = Unread(*request);
        change.apply(changed, kept);
        OrvaDrivers::DynBlock fresh = kept;
        // The copy brings the kept frame along, so it is cleared to get a block that was never
        // built.
        fresh.read_frame = OrvaDrivers::ReadFrame{};
        const int expected = builder.BuildReadProtocol(fresh, changed, *request);
        // Saved now, because the next build overwrites the same request coder.
        const Bytes wanted = Unread(*request);
        // A change that left the frame as it was would prove nothing about the kept one. Length
        // 11, for example, alters the quantity and raises the expected reply from 25 to 27.
        EXPECT_NE(wanted, first) << change.name;
        EXPECT_EQ(builder.BuildReadProtocol(kept, changed, *request), expected) << change.name;
        EXPECT_EQ(Unread(*request), wanted) << change.name;
        // and built again unchanged, the kept frame goes out as it is
        EXPECT_EQ(builder.BuildReadProtocol(kept, changed, *request), expected) << change.name;
        EXPECT_EQ(Unread(*request), wanted) << change.name;
    }
}

} // namespace
} // namespace fieldlink_test
