/*
 * Checks the CRC code against the well-known check value and against the reference from the test
 * support. CalculateCrc works on the unread bytes of a coder and leaves them unread, so it can be
 * called again with the same result. Inside this namespace a plain ModbusCrc is the reference,
 * while OrvaDrivers::ModbusCrc is the function under test.
 */
#include <string>

#include "protocol/crc16.h"
#include "tests/protocol/protocol_fixture.h"

namespace fieldlink_test {
namespace {

using OrvaDrivers::DataCoder;

TEST(CrcTest, StandardCheckValueAndCursorsKept) {
    OrvaDrivers::ProtocolBuilder builder;
    DataCoder coder;
    coder.ReadyEncode();
    const std::string digits = "123456789";
    coder << std::vector<char>(digits.begin(), digits.end());
    unsigned char sink[16] = {};
    coder.Read(sink, 10); // fails: leaves good false
    ASSERT_FALSE(coder.Good());

    EXPECT_EQ(builder.CalculateCrc(coder), 0x4B37);
    EXPECT_TRUE(coder.Good());
    // The same value again shows that the first call consumed nothing.
    EXPECT_EQ(builder.CalculateCrc(coder), 0x4B37);
    EXPECT_EQ(coder.GetDataSize(), 9);
}

TEST(CrcTest, CoversOnlyTheUnreadBytes) {
    OrvaDrivers::ProtocolBuilder builder;
    const Bytes frames[] = {
        {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A},
        {0x11, 0x06, 0x00, 0x01, 0x00, 0x03},
        {0xFF, 0x80, 0x7F, 0x00, 0xA5, 0x5A, 0xC3},
        {0x00},
    };
    for (const Bytes& frame : frames) {
        DataCoder coder;
        coder.ReadyEncode();
        // The 0xEE in front is skipped below; a CRC taken from the start of the buffer instead of
        // the read position would include it.
        coder << static_cast<unsigned char>(0xEE) << frame;
        coder.SkipData(1);
        EXPECT_EQ(builder.CalculateCrc(coder), ModbusCrc(frame));
        EXPECT_EQ(Unread(coder), frame);
    }
}

// Every table entry is reached by one byte from the start value; longer
// frames carry the state from byte to byte. The reference works bit by bit.
TEST(CrcTest, TableAgreesWithTheBitwiseDefinition) {
    for (int value = 0; value < 256; ++value) {
        const Bytes one{static_cast<unsigned char>(value)};
        ASSERT_EQ(OrvaDrivers::ModbusCrc(one.data(), 1), ModbusCrc(one)) << value;
    }
    Bytes frame;
    unsigned int seed = 12345;
    for (int length = 1; length <= 300; ++length) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on every run.
        seed = seed * 1103515245U + 12345U;
        frame.push_back(static_cast<unsigned char>(seed >> 16));
        ASSERT_EQ(OrvaDrivers::ModbusCrc(frame.data(), length), ModbusCrc(frame)) << length;
    }
}

TEST(CrcTest, EmptyCoderGivesInitialValue) {
    OrvaDrivers::ProtocolBuilder builder;
    DataCoder coder;
    // Nothing was encoded, so the start value comes back unchanged.
    EXPECT_EQ(builder.CalculateCrc(coder), 0xFFFF);
}

} // namespace
} // namespace fieldlink_test
