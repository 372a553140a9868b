/*
 * Encodes values into a DataCoder by hand and reads them back through the GetData64 and GetData
 * methods of Driver, chosen by type code. Reads take their bytes from the front of the coder, so
 * they must follow the order of writing. The calls return 0 here even when nothing could be
 * decoded, so the outputs and the count of unread bytes carry the verdict.
 */
#include <gtest/gtest.h>

#include "coder/datacoder.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// The 8-byte readers take back what the coder wrote in the same order.
TEST(Data64, ReadsEightByteValuesByCode) {
    Driver driver("dev");
    Property property{};
    DataCoder coder;
    coder.ReadyEncode();
    // The third value is BCD: the hex digits of 0x1234567890123456 are the decimal digits that
    // must come back.
    coder << 0xFEDCBA9876543210ull << -5ll << 0x1234567890123456ull << 2.5;

    long long value = 0;
    EXPECT_EQ(driver.GetData64(kCodeU64, property, coder, value), 0);
    EXPECT_EQ(static_cast<unsigned long long>(value), 0xFEDCBA9876543210ull);
    EXPECT_EQ(driver.GetData64(kCodeS64, property, coder, value), 0);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(driver.GetData64(kCodeBcd64, property, coder, value), 0);
    EXPECT_EQ(value, 1234567890123456ll);
    double number = 0.0;
    EXPECT_EQ(driver.GetData64(kCodeDouble, property, coder, number), 0);
    EXPECT_EQ(number, 2.5);
    EXPECT_EQ(coder.GetDataSize(), 0);
}

TEST(Data64, OtherCodesReadNothing) {
    Driver driver("dev");
    Property property{};
    DataCoder coder;
    coder.ReadyEncode();
    coder << 1ull;
    // Neither 7 can come from the encoded 1, so a 7 at the end shows an output left unwritten.
    long long value = 7;
    double number = 7.0;
    for (int code : {kCodeFloat, kCodeDouble, kCodeText}) {
        EXPECT_EQ(driver.GetData64(code, property, coder, value), 0);
    }
    for (int code : {kCodeU64, kCodeS64, kCodeBcd64}) {
        EXPECT_EQ(driver.GetData64(code, property, coder, number), 0);
    }
    EXPECT_EQ(value, 7);
    EXPECT_EQ(number, 7.0);
    EXPECT_EQ(coder.GetDataSize(), 8);
}

TEST(Data, ShortReplyLeavesZeroNotGarbage) {
    Driver driver("dev");
    Property property{};
    DataCoder coder;
    coder.ReadyEncode();
    // One byte is too few for any of the three codes.
    coder << static_cast<unsigned char>(0x12);
    double value = 9.0;
    int integer = 9;
    for (int code : {kCodeU16, kCodeS32, kCodeFloat}) {
        EXPECT_EQ(driver.GetData(code, property, coder, value, integer), 0);
        EXPECT_EQ(integer, 0) << code;
        EXPECT_EQ(value, 0.0) << code;
    }
}

} // namespace
} // namespace plugin_test
