#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "coder/datacoder.h"

using OrvaDrivers::DataCoder;

namespace {

TEST(CoderToInt, RoundsHalvesAwayFromZeroAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        // Compared as raw bits because the accepted range joins signed and unsigned: negatives
        // stop at -2147483648, positives at 4294967295. 3000000000.0 therefore gives 0xB2D05E00,
        // which is negative when read as int.
        uint32_t bits;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.49, 0},
        {0.5, 1},
        {2.4, 2},
        {2.5, 3},
        {-0.4, 0},
        {-0.5, 0xFFFFFFFFU},
        {-2.5, static_cast<uint32_t>(-3)},
        {2147483647.0, 0x7FFFFFFFU},
        {3000000000.0, 0xB2D05E00U},
        {4294967295.0, 0xFFFFFFFFU},
        {4294967295.6, 0xFFFFFFFFU},
        {1e300, 0xFFFFFFFFU},
        {inf, 0xFFFFFFFFU},
        {-2147483648.0, 0x80000000U},
        {-2147483648.4, 0x80000000U},
        {-2147483649.0, 0x80000000U},
        {-1e300, 0x80000000U},
        {-inf, 0x80000000U},
        {std::nan(""), 0},
        {-std::nan(""), 0},
    };
    const DataCoder coder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(static_cast<uint32_t>(coder.ToInt(c.value)), c.bits);
    }
}

TEST(CoderBcd, DecodesDigitsUntilTheFirstNibbleAboveNine) {
    const DataCoder coder;
    const struct {
        unsigned char bcd;
        unsigned char value;
    } bytes[] = {{0x59, 59}, {0x00, 0}, {0x99, 99}, {0x09, 9}, {0xA1, 0}, {0x1F, 1}};
    for (const auto& c : bytes) {
        EXPECT_EQ(coder.ToBCD(c.bcd), c.value) << std::hex << int{c.bcd};
    }
    const struct {
        unsigned short bcd;
        unsigned short value;
    } words[] = {{0x0100, 100}, {0x1234, 1234}, {0x9999, 9999},
                 {0x12A4, 12},  {0x0A12, 0},    {0x123F, 123}};
    for (const auto& c : words) {
        EXPECT_EQ(coder.ToBCD(c.bcd), c.value) << std::hex << c.bcd;
    }
    EXPECT_EQ(coder.ToBCD(0x99999999U), 99999999U);
    EXPECT_EQ(coder.ToBCD(0x00123456U), 123456U);
    EXPECT_EQ(coder.ToBCD(0x1234B678U), 1234U);
    EXPECT_EQ(coder.ToBCD(0x12345F78U), 12345U);
    EXPECT_EQ(coder.ToBCD(0x9999999999999999ULL), 9999999999999999ULL);
    EXPECT_EQ(coder.ToBCD(0x0000001234567890ULL), 1234567890ULL);
}

TEST(CoderBcd, EncodesEachDecimalDigitAsANibble) {
    const DataCoder coder;
    const struct {
        unsigned int value;
        unsigned int bcd;
    } cases[] = {{0, 0}, {59, 0x59}, {1234, 0x1234}, {99999999, 0x99999999U}, {100, 0x100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(coder.FromBCD(c.value), c.bcd);
        // The round trip holds up to 99999999, the eight digits that 32 bits can carry.
        EXPECT_EQ(coder.ToBCD(coder.FromBCD(c.value)), c.value);
    }
    // The casts pick the 16-bit overload, which has room for four digits.
    EXPECT_EQ(coder.FromBCD(static_cast<unsigned short>(9999)), 0x9999);
    EXPECT_EQ(coder.FromBCD(static_cast<unsigned short>(59)), 0x59);
    // more digits than the width holds: the low nibbles remain
    EXPECT_EQ(coder.FromBCD(static_cast<unsigned short>(12345)), 0x2345);
    // Ten digits meet eight nibbles, so the leading 42 is lost.
    EXPECT_EQ(coder.FromBCD(4294967295U), 0x94967295U);
}

} // namespace
