// What the blob reader reports besides the configuration: the words the driver
// skips, where the register map starts and how far its areas were read whole,
// and which count it refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/blob_reader.h"
#include "records/result_codes.h"
#include "testbed/blob_writer.h"

namespace plugin_test {
namespace {

using OrvaDrivers::BlobLayout;
using OrvaDrivers::BlobRefusal;
using testbed::Bytes;

// Holds the four outputs of one ReadConfigBlob call next to its result, so a test can check the
// layout of a blob that was refused too.
struct Reading {
    int result = 0;
    OrvaDrivers::Property property{};
    std::vector<OrvaDrivers::Channel> channels;
    OrvaDrivers::PlcConfig map;
    BlobLayout layout;
};

Reading Read(const Bytes& blob) {
    Reading read;
    read.result = OrvaDrivers::ReadConfigBlob(blob.data(), static_cast<int>(blob.size()),
                                              read.property, read.channels, read.map, &read.layout);
    return read;
}

// The three words the driver skips get different values, so a mix-up between them shows. The
// channel's index of 9 differs from its position 0, which would reveal any renumbering.
testbed::BlobDevice TwoAreas() {
    testbed::BlobDevice device;
    device.gap = 0x11;
    device.channel_word = 0x22;
    device.mapping_word = 0x33;
    device.channels.push_back(testbed::MakeChannel(0, 4, 89));
    device.channels.back().index = 9;
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9));
    device.areas.push_back(testbed::SimpleArea("C", 1, 5, 0));
    return device;
}

// Offset of the register map in a blob of TwoAreas: header, record, gap,
// channel header, one channel.
constexpr size_t kMappingAt = 8 + 14 + 4 + 8 + 36;

TEST(BlobLayout, GivesTheSkippedWordsAndChannelsAsWritten) {
    testbed::BlobDevice device = TwoAreas();
    device.trailer = {0xAA, 0xBB};
    const Bytes blob = testbed::WriteBlob(device);
    const Reading read = Read(blob);
    ASSERT_EQ(read.result, OrvaDrivers::kResultDone);
    const BlobLayout& at = read.layout;
    EXPECT_EQ(at.refusal, BlobRefusal::kNone);
    EXPECT_TRUE(at.record_taken);
    EXPECT_EQ(at.version, 2000u);
    EXPECT_EQ(at.property_length, 14u);
    EXPECT_EQ(at.gap_word, 0x11u);
    EXPECT_TRUE(at.channel_header);
    EXPECT_EQ(at.channel_word, 0x22u);
    EXPECT_EQ(at.channel_count, 1);
    ASSERT_EQ(read.channels.size(), 1u);
    EXPECT_EQ(read.channels[0].index, 9); // as written, not renumbered
    // mapping_at counts from the start of the blob, here 8 + 14 + 4 + 8 + 36 = 70, while
    // mapping.whole_end counts from the start of the map. The two have to be added to get a place
    // in the blob.
    EXPECT_EQ(at.mapping_at, static_cast<int64_t>(kMappingAt));
    EXPECT_TRUE(at.mapping.header);
    EXPECT_EQ(at.mapping.ignored_word, 0x33u);
    EXPECT_EQ(at.mapping.area_count, 2u);
    EXPECT_EQ(at.mapping.whole_areas, 2u);
    EXPECT_EQ(kMappingAt + at.mapping.whole_end, blob.size() - 2); // the trailer follows
}

// A map cut at a length: how many areas were read to their last word, and
// where they end.
TEST(BlobLayout, WholeAreasEndWhereTheCutBegins) {
    const Bytes full = testbed::WriteBlob(TwoAreas());
    // With kMappingAt at 70 the sum is 168. It follows the map's 8-byte header and the fields of
    // area "HR", so it changes with the length of that name and with what SimpleArea puts into an
    // area.
    const size_t first_area_end =
        kMappingAt + 8 + (4 * 4 + 2) + 4 + 16 + 4 + 32 + 16; // texts "HR", one range, one rule
    struct Cut {
        size_t length;
        bool header;
        size_t whole_areas;
        size_t whole_end; // from the blob's start
    };
    // An area counts only once its last byte is there: at 167 bytes none is whole and the end
    // stays behind the map header at 78, at 168 the first one is. With just 4 bytes of the map the
    // header itself is missing, and the end falls back to the map's start.
    const Cut cuts[] = {
        {kMappingAt + 4, false, 0, kMappingAt},        {kMappingAt + 8, true, 0, kMappingAt + 8},
        {first_area_end - 1, true, 0, kMappingAt + 8}, {first_area_end, true, 1, first_area_end},
        {full.size() - 1, true, 1, first_area_end},    {full.size(), true, 2, full.size()},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.length);
        const Reading read =
            Read(Bytes(full.begin(), full.begin() + static_cast<long>(cut.length)));
        // A cut map is no error: the reader returns kResultDone for each of these lengths, and
        // only the layout tells that areas are missing.
        ASSERT_EQ(read.result, OrvaDrivers::kResultDone);
        EXPECT_EQ(read.layout.mapping.header, cut.header);
        EXPECT_EQ(read.layout.mapping.whole_areas, cut.whole_areas);
        EXPECT_EQ(kMappingAt + read.layout.mapping.whole_end, cut.whole_end);
    }
}

TEST(BlobLayout, NamesTheRefusedCountAndItsArea) {
    struct Refused {
        const char* list;
        size_t area;
        uint32_t count;
    };
    // 65536 is refused as a count of areas, as in the driver's own test of the limit. The largest
    // value, 0xFFFFFFFF, has to come back unchanged as an unsigned number. For "areas" the refused
    // area is reported as 0.
    const Refused cases[] = {{"areas", 0, 65536}, {"ranges", 1, 70000}, {"rules", 0, 0xFFFFFFFF}};
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.list);
        testbed::BlobDevice device = TwoAreas();
        const std::string list = c.list;
        // Only the count written to the blob is changed; the lists in the device keep their
        // entries, so the refusal comes from the number alone.
        if (list == "areas") {
            device.area_count = c.count;
        } else if (list == "ranges") {
            device.areas[c.area].range_count = c.count;
        } else {
            device.areas[c.area].rule_count = c.count;
        }
        const Reading read = Read(testbed::WriteBlob(device));
        EXPECT_EQ(read.result, OrvaDrivers::kResultBadBlob);
        EXPECT_EQ(read.layout.refusal, BlobRefusal::kMappingCount);
        // The next line compares a std::string with this pointer, which must not be null there, so
        // the test has to stop here if no list was named.
        ASSERT_NE(read.layout.mapping.refused_list, nullptr);
        EXPECT_EQ(list, read.layout.mapping.refused_list);
        EXPECT_EQ(read.layout.mapping.refused_area, c.area);
        EXPECT_EQ(read.layout.mapping.refused_count, c.count);
    }
}

} // namespace
} // namespace plugin_test
