/*
 * Feeds hand-built configuration blobs to a driver and checks its result code, channels,
 * properties and register map. The helpers append a blob piece by piece: header, property record,
 * gap word, optional channel header with its records, then the map. The parameterized cases move
 * the lengths and counts that decide where one piece ends and the next begins, mostly by one step
 * around an edge. Later tests build a BlobDevice instead and look at the values the driver
 * derives, and at a second Init on the same driver.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "coder/datafmt.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/case_name.h"

namespace plugin_test {
namespace {

using OrvaDrivers::kResultBadBlob;
using OrvaDrivers::kResultDone;
using testbed::AppendI32;
using testbed::AppendU32;

constexpr uint32_t kVersion = 2000;

// Used with 0 as padding and with 0xFF as a marker that makes a misplaced map fail.
void Fill(Bytes& out, size_t count, unsigned char byte) {
    out.insert(out.end(), count, byte);
}

// Header, a property record of `size` bytes (station 7, rest 0) and the gap.
Bytes Head(uint32_t size, uint32_t version = kVersion) {
    Bytes out;
    AppendU32(out, size);
    AppendU32(out, version);
    if (size > 0) {
        out.push_back(7);
        Fill(out, size - 1, 0);
    }
    AppendU32(out, 0);
    return out;
}

// An empty register map; everything after it is 0xFF, so that a map read
// from any other place finds a count above the limit.
void AppendEmptyMap(Bytes& out) {
    AppendU32(out, 0);
    AppendU32(out, 0);
}

// Appends one 36-byte record. Its address of 10 is what the test looks for in each channel, and
// first_word is the index as stored in the blob.
void AppendRecord(Bytes& out, int32_t first_word) {
    OrvaDrivers::Channel channel = MakeChannel(0, 10, OrvaDrivers::kCodeU16);
    channel.index = first_word;
    testbed::AppendChannel(out, channel);
}

// The blob is built by a function when the test runs. The expected channel count is checked for
// refused blobs too, since channels read before the refusal stay in the driver.
struct BlobCase {
    const char* name;
    std::function<Bytes()> make;
    int result;
    size_t channels;
};

// googletest finds this by the type's namespace and prints the case name in messages; without it
// the parameter would be dumped as raw bytes.
void PrintTo(const BlobCase& c, std::ostream* os) {
    *os << c.name;
}

class BlobEdges : public ::testing::TestWithParam<BlobCase> {};

TEST_P(BlobEdges, ReadsWhatTheLayoutSays) {
    const BlobCase& c = GetParam();
    Rig rig;
    Bytes blob = c.make();
    EXPECT_EQ(rig.driver->InitDevice(blob.data(), static_cast<int>(blob.size())), c.result);
    // ASSERT_EQ stops the test on a wrong size, as the loop below indexes the channels up to
    // c.channels.
    ASSERT_EQ(rig.driver->GetChannels().size(), c.channels);
    for (size_t i = 0; i < c.channels; ++i) {
        EXPECT_EQ(rig.driver->GetChannels()[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(rig.driver->GetChannels()[i].address, 10);
    }
    if (c.result == kResultDone) {
        EXPECT_TRUE(rig.driver->GetPlcConf()->areas.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, BlobEdges,
    ::testing::Values(
        // the map is the last 10 bytes; read from offset 8 its count would be 0x7FFFFFFF
        BlobCase{"Bytes22MapAtOffset12",
                 [] {
                     // Head(0) takes 12 bytes and the map 10, which makes 22. The map's first word
                     // is skipped, so its large value does no harm.
                     Bytes b = Head(0);
                     AppendU32(b, 0x7FFFFFFF);
                     AppendU32(b, 0);
                     Fill(b, 2, 0);
                     return b;
                 },
                 kResultDone, 0},
        BlobCase{"Version1999",
                 [] {
                     // Same length and an equally empty map as the accepted 22-byte blob, so the
                     // version alone causes the refusal.
                     Bytes b = Head(0, 1999);
                     AppendEmptyMap(b);
                     Fill(b, 2, 0);
                     return b;
                 },
                 kResultBadBlob, 0},
        BlobCase{"Bytes21",
                 [] {
                     // 12 + 8 + 1 = 21 bytes, one short of the accepted length, although the map's
                     // own 8-byte header is complete.
                     Bytes b = Head(0);
                     AppendEmptyMap(b);
                     Fill(b, 1, 0);
                     return b;
                 },
                 kResultBadBlob, 0},
        BlobCase{"Exactly44AfterGapLeaveNoMap",
                 [] {
                     // 4 + 4 + 36 = 44 bytes follow the gap, just enough for a channel header and
                     // one record. The channel is read, then nothing is left for the map, so the
                     // result is an error with one channel.
                     Bytes b = Head(0);
                     AppendU32(b, 0);
                     AppendI32(b, 1);
                     AppendRecord(b, 0);
                     return b;
                 },
                 kResultBadBlob, 1},
        BlobCase{"Only40AfterGapAreTheMap",
                 [] {
                     // 8 + 32 = 40 bytes are fewer than the 44 a channel header with one record
                     // needs, so they are the map. Taken as a channel header, the first 8 would
                     // leave a map that starts in the 0xFF bytes and is refused.
                     Bytes b = Head(0);
                     AppendEmptyMap(b);
                     Fill(b, 32, 0xFF);
                     return b;
                 },
                 kResultDone, 0},
        BlobCase{"NegativeCountMakesRecordsTheMap",
                 [] {
                     // Again 44 bytes after the gap, so the channel header is read. A count of -1
                     // yields no records, and the map starts right behind that header, at offset
                     // 20.
                     Bytes b = Head(0);
                     AppendU32(b, 0);
                     AppendI32(b, -1);
                     AppendEmptyMap(b);
                     Fill(b, 28, 0xFF);
                     return b;
                 },
                 kResultDone, 0},
        BlobCase{"RecordBeyondCountIsTheMap",
                 [] {
                     // The last 36 bytes have the size of a record, but the count of 1 ends the
                     // channels before them.
                     Bytes b = Head(0);
                     AppendU32(b, 0);
                     AppendI32(b, 1);
                     AppendRecord(b, 0);
                     AppendEmptyMap(b);
                     Fill(b, 28, 0xFF);
                     return b;
                 },
                 kResultDone, 1},
        BlobCase{"FewerRecordsThanCount",
                 [] {
                     // After two records only 8 bytes remain, less than the 36 of a third. Reading
                     // stops there in spite of the count of 3, and those 8 bytes are the map.
                     Bytes b = Head(0);
                     AppendU32(b, 0);
                     AppendI32(b, 3);
                     AppendRecord(b, 0);
                     AppendRecord(b, 0);
                     AppendEmptyMap(b);
                     return b;
                 },
                 kResultDone, 2},
        BlobCase{"FirstWordIsReplacedByThePosition",
                 [] {
                     Bytes b = Head(0);
                     AppendU32(b, 0);
                     AppendI32(b, 2);
                     // The stored words 77 and -5 must come out as index 0 and 1, which the loop
                     // in the test checks for each channel.
                     AppendRecord(b, 77);
                     AppendRecord(b, -5);
                     AppendEmptyMap(b);
                     return b;
                 },
                 kResultDone, 2},
        BlobCase{"MapCountAboveTheLimit",
                 [] {
                     Bytes b = Head(0);
                     // Only 16 bytes follow the gap, too few for channels, so 65536 is read as the
                     // map's count of areas.
                     AppendU32(b, 0);
                     AppendU32(b, 65536);
                     Fill(b, 8, 0);
                     return b;
                 },
                 kResultBadBlob, 0},
        BlobCase{"PropertyLongerThanBlob",
                 [] {
                     Bytes b = Head(0);
                     b[0] = 15; // 14 bytes follow the header
                     AppendEmptyMap(b);
                     Fill(b, 2, 0);
                     return b;
                 },
                 kResultBadBlob, 0},
        BlobCase{"PropertyLengthThatWrapsAround",
                 [] {
                     Bytes b = Head(0);
                     // The length becomes 0xFFFFFFF8. Added to the 8 bytes of the header in 32
                     // bits it gives 0, which would pass for a short record, so the length has to
                     // be compared without that sum wrapping.
                     b[0] = 0xF8;
                     b[1] = b[2] = b[3] = 0xFF;
                     AppendEmptyMap(b);
                     Fill(b, 40, 0);
                     return b;
                 },
                 kResultBadBlob, 0}),
    fieldlink_test::CaseName());

// The record is 14 + 6 = 20 bytes long. If the reader moved on by only the 14 it keeps, gap,
// channels and map would be read 6 bytes too early.
TEST(Blob, LongPropertyKeepsFourteenBytesAndMovesPastAll) {
    BlobDevice device;
    device.property.station = 9;
    device.property.timeout = 0x1234;
    device.property.reply_delay = 5;
    device.property.extra.assign(6, 0xEE); // P = 20: channels begin at offset 32
    device.channels.push_back(MakeChannel(0, 10, OrvaDrivers::kCodeU16));
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    Rig rig;
    ASSERT_EQ(rig.Init(device), kResultDone);
    const OrvaDrivers::Property& p = rig.driver->GetProperty();
    EXPECT_EQ(p.station, 9);
    EXPECT_EQ(p.timeout, 0x1234);
    EXPECT_EQ(p.reply_delay, 5);
    ASSERT_EQ(rig.driver->GetChannels().size(), 1u);
    EXPECT_EQ(rig.driver->GetChannels()[0].address, 10);
    EXPECT_EQ(rig.driver->GetPlcConf()->areas.size(), 1u);
}

TEST(Blob, RejectedPropertyLengthCopiesNothing) {
    Rig rig;
    // 14 + 4 + 8 = 26 bytes follow the header, so a length of 200 can't fit. Head put station 7
    // into the record, and a station of 0 afterwards shows that the length was checked before the
    // copy.
    Bytes b = Head(14);
    b[0] = 200;
    AppendEmptyMap(b);
    ASSERT_EQ(rig.driver->InitDevice(b.data(), static_cast<int>(b.size())), kResultBadBlob);
    EXPECT_EQ(rig.driver->GetProperty().station, 0);
}

TEST(Blob, NullBlobIsRejected) {
    Rig rig;
    // A length of 100 is above the minimum, so the null pointer itself must be what is refused.
    EXPECT_EQ(rig.driver->InitDevice(nullptr, 100), kResultBadBlob);
}

struct PropertyCase {
    const char* name;
    std::function<void(testbed::BlobProperty&)> set;
    int result;
};

void PrintTo(const PropertyCase& c, std::ostream* os) {
    *os << c.name;
}

class PropertyFields : public ::testing::TestWithParam<PropertyCase> {};

// Each case changes the default properties of a device without channels or areas. The last case
// shows that such a device is accepted, so the others fail by their order value alone.
TEST_P(PropertyFields, OrdersWithoutACoderEntryAreRejected) {
    BlobDevice device;
    GetParam().set(device.property);
    Rig rig;
    EXPECT_EQ(rig.Init(device), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PropertyFields,
    ::testing::Values(
        PropertyCase{"CrcOrder2", [](testbed::BlobProperty& p) { p.crc_order = 2; },
                     kResultBadBlob},
        PropertyCase{"WordFormat2", [](testbed::BlobProperty& p) { p.word_format = 2; },
                     kResultBadBlob},
        PropertyCase{"DwordFormat4", [](testbed::BlobProperty& p) { p.dword_format = 4; },
                     kResultBadBlob},
        PropertyCase{"FloatFormat4", [](testbed::BlobProperty& p) { p.float_format = 4; },
                     kResultBadBlob},
        PropertyCase{"HighestUsableOrders",
                     [](testbed::BlobProperty& p) {
                         // Each value is one below the refused one: 1 for the CRC and word orders,
                         // 3 for the dword and float orders.
                         p.crc_order = 1;
                         p.word_format = 1;
                         p.dword_format = 3;
                         p.float_format = 3;
                     },
                     kResultDone}),
    fieldlink_test::CaseName());

TEST(Blob, DerivesCrcOrderStringOrderAndMergeThreshold) {
    struct Case {
        uint8_t crc_order, string_order, merge_mode;
        OrvaDrivers::Manipulator crc_format;
        bool in_order;
        int threshold;
    };
    // Only string order 1 keeps the text in order; 0 and 2 both don't. Merge mode 0 gives a
    // threshold of 3, while 1 and an unlisted 7 both give 0.
    const Case cases[] = {
        {0, 1, 0, OrvaDrivers::format21, true, 3},
        {1, 0, 1, OrvaDrivers::format12, false, 0},
        {0, 2, 7, OrvaDrivers::format21, false, 0},
    };
    for (const Case& c : cases) {
        BlobDevice device;
        device.property.crc_order = c.crc_order;
        device.property.string_order = c.string_order;
        device.property.merge_mode = c.merge_mode;
        device.property.reply_delay = 4;
        Rig rig;
        ASSERT_EQ(rig.Init(device), kResultDone);
        const OrvaDrivers::Property& p = rig.driver->GetProperty();
        EXPECT_EQ(p.crc_format, c.crc_format);
        EXPECT_EQ(p.string_in_order, c.in_order);
        EXPECT_EQ(p.merge_threshold, c.threshold);
        // The reply_delay of 4 set above is not carried into reply_delay_us by Init.
        EXPECT_EQ(p.reply_delay_us, 0.0f);
    }
}

TEST(Blob, SecondInitReplacesTheChannels) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 9));
    device.channels.assign(3, MakeChannel(0, 10, OrvaDrivers::kCodeU16));
    Rig rig;
    ASSERT_EQ(rig.Init(device), kResultDone);
    // Fewer channels than before, so any left over from the first Init would show in the size.
    device.channels.resize(1);
    device.channels[0].address = 20;
    ASSERT_EQ(rig.Init(device), kResultDone);
    ASSERT_EQ(rig.driver->GetChannels().size(), 1u);
    EXPECT_EQ(rig.driver->GetChannels()[0].address, 20);
    // the base address of the new channel 0 is the new one
    EXPECT_EQ(rig.driver->SetChannelAddress(0, 1), kResultDone);
    // SetChannelAddress adds its offset to the base kept for the channel: 20 + 1 = 21. A base left
    // from the first Init would give 11.
    EXPECT_EQ(rig.driver->GetChannels()[0].address, 21);
}

} // namespace
} // namespace plugin_test
