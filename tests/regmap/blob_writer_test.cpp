/*
 * Checks the byte layout that WriteBlob gives a device, and that count overrides go out as set.
 * The blob tests fill a BlobDevice, write it once and read words back through WordAt at offsets
 * summed by hand from the record sizes. A field that changes size in the writer therefore shifts
 * the offsets expected after it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "testbed/blob_writer.h"

using testbed::Bytes;

namespace {

// Joins four bytes, lowest first. The cast comes before the shift because a byte of 0x80 or more,
// promoted to int, would overflow at << 24; at() throws if the blob is too short.
uint32_t WordAt(const Bytes& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes.at(offset)) |
           static_cast<uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

} // namespace

TEST(BlobWriter, LaysOutHeaderPropertyChannelsAndMap) {
    testbed::BlobDevice device;
    device.property.station = 0x11;
    device.property.timeout = 0x1234;
    device.property.reply_delay = 0x99;
    device.property.extra = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}; // P = 20
    device.channel_word = 0x55;
    device.channels.push_back(testbed::MakeChannel(1, 300, 86));
    device.channels.push_back(testbed::MakeChannel(0, 7, 90, 11, 0, 0));
    device.mapping_word = 0x66;
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 5));
    device.trailer = {0xEE};

    const Bytes blob = testbed::WriteBlob(device);
    constexpr size_t P = 20;
    EXPECT_EQ(P, WordAt(blob, 0));
    EXPECT_EQ(2000u, WordAt(blob, 4));
    EXPECT_EQ(0x11, blob[8]);
    EXPECT_EQ(0x34, blob[10]); // time-out low byte first
    EXPECT_EQ(0x12, blob[11]);
    EXPECT_EQ(0x99, blob[8 + 13]);
    EXPECT_EQ(0xA6, blob[8 + 19]);
    EXPECT_EQ(0u, WordAt(blob, 8 + P));
    EXPECT_EQ(0x55u, WordAt(blob, 12 + P));
    EXPECT_EQ(2u, WordAt(blob, 16 + P));
    const size_t second = 20 + P + 36;
    EXPECT_EQ(1u, WordAt(blob, 20 + P + 4));
    EXPECT_EQ(300u, WordAt(blob, 20 + P + 8));
    EXPECT_EQ(300u, WordAt(blob, 20 + P + 12));
    EXPECT_EQ(86u, WordAt(blob, 20 + P + 16));
    EXPECT_EQ(90u, WordAt(blob, second + 16));
    EXPECT_EQ(11u, WordAt(blob, second + 20));
    EXPECT_EQ(0u, WordAt(blob, second + 28));
    const size_t map = 20 + P + 2 * 36;
    EXPECT_EQ(0x66u, WordAt(blob, map));
    EXPECT_EQ(1u, WordAt(blob, map + 4));
    // Area: four texts (4 + 0, 4 + 2, 4 + 0, 4 + 0 bytes), one range, one rule, codes.
    EXPECT_EQ(2u, WordAt(blob, map + 12));
    // With map at 112, the 8 leading bytes, 18 of texts, 4 + 16 for the range and 4 + 32 for the
    // rule put the tail at 194; four closing words and the one-byte trailer end the blob at 211.
    const size_t area_tail = map + 8 + 18 + 4 + 16 + 4 + 32;
    EXPECT_EQ(3u, WordAt(blob, area_tail));
    EXPECT_EQ(16u, WordAt(blob, area_tail + 4));
    EXPECT_EQ(area_tail + 16 + 1, blob.size());
    EXPECT_EQ(0xEE, blob.back());
}

TEST(BlobWriter, OverridesLieAboutCounts) {
    testbed::BlobDevice device;
    device.version = 1999;
    // Changes the length word alone: the 14 fixed property bytes are still written, so the channel
    // count sits at 16 + 14 = 30.
    device.property_length = 0;
    device.channel_count = -1;
    device.area_count = 9;
    const Bytes blob = testbed::WriteBlob(device);
    EXPECT_EQ(0u, WordAt(blob, 0));
    EXPECT_EQ(1999u, WordAt(blob, 4));
    EXPECT_EQ(0xFFFFFFFFu, WordAt(blob, 16 + 14));
    EXPECT_EQ(9u, WordAt(blob, 20 + 14 + 4));
    EXPECT_EQ(20u + 14 + 8, blob.size());
}

TEST(BlobWriter, DoubleIsLittleEndian) {
    Bytes bytes;
    testbed::AppendDouble(bytes, 0.5);
    const Bytes half = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    EXPECT_EQ(half, bytes);
}
