/*
 * Checks how ReadMappingSection turns a section's bytes into PlcConfig areas, above all when
 * counts and bytes disagree. Most tests describe areas as BlobArea values, let WriteMappingSection
 * encode them, then pass the bytes through a VectorBuffer to the reader and compare the result.
 * Count overrides and cut byte vectors produce the damaged sections. The outcomes kept apart are a
 * section refused with false, one accepted with defaults where bytes ran out, and one that leaves
 * the earlier map alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "regmap/mapping_reader.h"
#include "testbed/blob_writer.h"

using namespace OrvaDrivers;
using testbed::AppendText;
using testbed::AppendU32;
using testbed::BlobArea;
using testbed::BlobMapping;
using testbed::Bytes;
using testbed::MakeRange;
using testbed::MakeRule;

namespace {

// Reads from a byte vector the way the host kit's buffers do: a read that
// does not fit fails and changes nothing.
class VectorBuffer : public HK::utils::IBuffer {
public:
    explicit VectorBuffer(Bytes bytes) : bytes_(std::move(bytes)) {}
    void write(const unsigned char*, uint64_t) override {}
    bool read(unsigned char* target, uint64_t count) override {
        // Compares with the bytes left instead of adding count to position_, so a huge count
        // cannot wrap round and pass the test.
        if (count > length()) {
            return false;
        }
        std::memcpy(target, bytes_.data() + position_, static_cast<size_t>(count));
        position_ += count;
        return true;
    }
    // Gives the bytes still unread, not the total size, so it shrinks with each successful read.
    uint64_t length() const override { return bytes_.size() - position_; }
    uint64_t set_length(uint64_t n) override {
        bytes_.resize(static_cast<size_t>(n));
        return n;
    }
    // Reading and writing share one position here; write() does nothing, so only reads and seeks
    // move it.
    uint64_t tell_write() const override { return position_; }
    uint64_t tell_read() const override { return position_; }
    uint64_t seek_write(uint64_t position) override { return position_ = position; }
    uint64_t seek_read(uint64_t position) override { return position_ = position; }
    // Hands out no pointer, so the code under test can get at the bytes only through read().
    unsigned char* data() override { return nullptr; }
    const unsigned char* data() const override { return nullptr; }

private:
    Bytes bytes_;
    uint64_t position_ = 0;
};

// Starts at position 0 on a private buffer. A test that must look at the read position afterwards
// has to build its own VectorBuffer.
bool ReadSection(const Bytes& bytes, PlcConfig& conf) {
    VectorBuffer buffer(bytes);
    return ReadMappingSection(buffer, conf);
}

// The four closing values 3, 16, 120 and 2 and the four texts all differ, so two swapped fields
// show up. The ranges are shifted by 100 and by 1500, which tells them apart as well.
BlobArea FullArea(const std::string& name) {
    BlobArea area;
    area.name = name;
    area.first_text = "first";
    area.third_text = "third";
    area.fourth_text = "fourth";
    area.read_code = 3;
    area.write_code = 16;
    area.max_block = 120;
    area.address_step = 2;
    area.ranges = {MakeRange(0, 499, 100, 599), MakeRange(500, 999, 2000, 2499)};
    area.rules = {MakeRule(0, 999, 0.5, -3, 2, 5)};
    return area;
}

bool SameRange(const virtual_address& a, const virtual_address& b) {
    return a.virtual_start == b.virtual_start && a.virtual_end == b.virtual_end &&
           a.physical_start == b.physical_start && a.physical_end == b.physical_end;
}

bool SameRule(const datatype_conf& a, const datatype_conf& b) {
    // Compares the ratio bit by bit: == would accept 0.0 for -0.0 and would reject a NaN that was
    // copied correctly.
    return a.first_address == b.first_address && a.last_address == b.last_address &&
           std::memcmp(&a.ratio, &b.ratio, sizeof a.ratio) == 0 && a.offset == b.offset &&
           a.round_mode == b.round_mode && a.area_kind == b.area_kind && a.reserved == b.reserved;
}

// Compares the decoded fields only, not the count overrides in BlobArea. The fatal size checks
// guard the indexing in the loops; a failure there leaves this helper but not the calling test.
void ExpectArea(const BlobArea& written, const RegisterMapInfo& read) {
    EXPECT_EQ(written.first_text, read.first_text);
    EXPECT_EQ(written.name, read.area_name);
    EXPECT_EQ(written.third_text, read.third_text);
    EXPECT_EQ(written.fourth_text, read.fourth_text);
    EXPECT_EQ(written.read_code, read.read_code);
    EXPECT_EQ(written.write_code, read.write_code);
    EXPECT_EQ(written.max_block, read.max_block);
    EXPECT_EQ(written.address_step, read.address_step);
    ASSERT_EQ(written.ranges.size(), read.address_ranges.size());
    for (size_t i = 0; i < written.ranges.size(); ++i) {
        EXPECT_TRUE(SameRange(written.ranges[i], read.address_ranges[i])) << "range " << i;
    }
    ASSERT_EQ(written.rules.size(), read.type_confs.size());
    for (size_t i = 0; i < written.rules.size(); ++i) {
        EXPECT_TRUE(SameRule(written.rules[i], read.type_confs[i])) << "rule " << i;
    }
}

// Gives the map recognizable earlier content, so a test can tell a replaced map from one that was
// left alone.
PlcConfig ConfWithOneArea() {
    PlcConfig conf;
    conf.areas.resize(1);
    conf.areas[0].area_name = "old";
    conf.areas[0].read_code = 4;
    return conf;
}

} // namespace

TEST(MappingReader, RoundTripsWhatTheWriterWrites) {
    BlobMapping mapping;
    // Nothing compares this word afterwards; the value is large so that taking it for the area
    // count would make the read fail.
    mapping.ignored_word = 0xDEADBEEF;
    mapping.areas.push_back(FullArea("HR"));
    BlobArea coils = testbed::SimpleArea("\xB0\xE5\xC6\xF7", 1, 5, 0, 2000, 1);
    // Uses the ends of the ranges: the highest address, the lowest int32_t and a ratio with no
    // exact binary form, which must still come back bit for bit.
    coils.rules.push_back(
        MakeRule(70000, 0xFFFFFFFFu, -0.1, std::numeric_limits<int32_t>::min(), 1, 11));
    // Four different bytes with the top bit set, so a wrong byte order cannot go unnoticed.
    coils.rules.back().reserved = 0x80402010;
    mapping.areas.push_back(coils);
    mapping.areas.push_back(BlobArea{}); // empty texts and lists

    PlcConfig conf;
    ASSERT_TRUE(ReadSection(testbed::WriteMappingSection(mapping), conf));
    ASSERT_EQ(3u, conf.areas.size());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectArea(mapping.areas[i], conf.areas[i]);
    }
}

// Eight bytes, the ignored word and the area count, are enough for the reader to act. The count 0
// replaces the old map with an empty one, and the leading 7 must not be taken for the count.
TEST(MappingReader, EightBytesWithNoAreaEmptyTheMap) {
    PlcConfig conf = ConfWithOneArea();
    Bytes bytes;
    AppendU32(bytes, 7);
    AppendU32(bytes, 0);
    EXPECT_TRUE(ReadSection(bytes, conf));
    EXPECT_TRUE(conf.areas.empty());
}

TEST(MappingReader, SectionWithoutAreaCountKeepsTheMap) {
    PlcConfig conf = ConfWithOneArea();
    // Seven bytes are one short of the two leading words. The call still succeeds, and position 0
    // afterwards shows that not even the complete first word was consumed.
    VectorBuffer buffer(Bytes{1, 0, 0, 0, 1, 0, 0});
    EXPECT_TRUE(ReadMappingSection(buffer, conf));
    ASSERT_EQ(1u, conf.areas.size());
    EXPECT_EQ("old", conf.areas[0].area_name);
    EXPECT_EQ(0u, buffer.tell_read());
}

TEST(MappingReader, MissingAreaStaysEmpty) {
    BlobMapping mapping;
    mapping.areas.push_back(FullArea("HR"));
    // Claims two areas while one is written. The list still gets two entries, and the second keeps
    // its defaults because no bytes are left for it.
    mapping.area_count = 2;
    PlcConfig conf = ConfWithOneArea();
    ASSERT_TRUE(ReadSection(testbed::WriteMappingSection(mapping), conf));
    ASSERT_EQ(2u, conf.areas.size());
    ExpectArea(mapping.areas[0], conf.areas[0]);
    ExpectArea(BlobArea{"", 0, 0, 0, 0, {}, {}, "", "", "", {}, {}}, conf.areas[1]);
}

TEST(MappingReader, ExtraRangeCountMisreadsWhatFollows) {
    BlobMapping mapping;
    mapping.areas.push_back(FullArea("HR"));
    // With no rules, the word after the ranges is a rule count of 0 and the closing words follow
    // directly, which makes the misread range predictable.
    mapping.areas[0].rules.clear();
    // This last word ends up being read as the rule count, so it must be 0 for the rule list to
    // come out empty.
    mapping.areas[0].address_step = 0;
    // Two ranges are written but three claimed, so the third is filled from the words 0, 3, 16 and
    // 120.
    mapping.areas[0].range_count = 3;
    PlcConfig conf;
    ASSERT_TRUE(ReadSection(testbed::WriteMappingSection(mapping), conf));
    const RegisterMapInfo& area = conf.areas.at(0);
    ASSERT_EQ(3u, area.address_ranges.size());
    EXPECT_TRUE(SameRange(mapping.areas[0].ranges[1], area.address_ranges[1]));
    // The third range takes the rule count and three closing words; the last
    // closing word becomes the rule count and nothing is left for the codes.
    const virtual_address& third = area.address_ranges[2];
    EXPECT_EQ(0u, third.virtual_start);
    EXPECT_EQ(3u, third.virtual_end);
    EXPECT_EQ(16u, third.physical_start);
    EXPECT_EQ(120u, third.physical_end);
    EXPECT_TRUE(area.type_confs.empty());
    EXPECT_EQ(0u, area.read_code);
}

// Spells out the section without WriteMappingSection, so a layout mistake shared by writer and
// reader would still show.
TEST(MappingReader, ClosingWordsAndRatioAsTheWireHasThem) {
    Bytes bytes;
    AppendU32(bytes, 0);
    AppendU32(bytes, 1);
    for (const char* text : {"a", "HR", "c", "d"}) {
        AppendText(bytes, text);
    }
    AppendU32(bytes, 0); // ranges
    AppendU32(bytes, 1); // rules
    AppendU32(bytes, 10);
    AppendU32(bytes, 20);
    const unsigned char half[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    bytes.insert(bytes.end(), half, half + 8);
    // -2 in two's complement is 0xFFFFFFFE, stored lowest byte first.
    const unsigned char minus_two[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.end(), minus_two, minus_two + 4);
    // 2, 5 and 9 finish the 32-byte rule (8 of addresses, 8 of ratio, 4 of offset, 12 here); 3,
    // 16, 125 and 4 are the area's closing words.
    for (uint32_t word : {2u, 5u, 9u, 3u, 16u, 125u, 4u}) {
        AppendU32(bytes, word);
    }

    PlcConfig conf;
    ASSERT_TRUE(ReadSection(bytes, conf));
    const RegisterMapInfo& area = conf.areas.at(0);
    EXPECT_EQ("HR", area.area_name);
    ASSERT_EQ(1u, area.type_confs.size());
    const datatype_conf& rule = area.type_confs[0];
    EXPECT_EQ(10u, rule.first_address);
    EXPECT_EQ(20u, rule.last_address);
    EXPECT_EQ(0.5, rule.ratio);
    EXPECT_EQ(-2, rule.offset);
    EXPECT_EQ(2u, rule.round_mode);
    EXPECT_EQ(5u, rule.area_kind);
    EXPECT_EQ(9u, rule.reserved);
    EXPECT_EQ(3u, area.read_code);
    EXPECT_EQ(16u, area.write_code);
    EXPECT_EQ(125u, area.max_block);
    EXPECT_EQ(4u, area.address_step);
}

TEST(MappingReader, TruncatedClosingWordsKeepWhatWasRead) {
    BlobMapping mapping;
    mapping.areas.push_back(FullArea("HR"));
    Bytes bytes = testbed::WriteMappingSection(mapping);
    // Of the 16 closing bytes 10 remain: two whole words and half of max_block. Those two bytes
    // alone would already spell 120, so the 0 expected below proves that a partial word is
    // dropped.
    bytes.resize(bytes.size() - 6); // read code and write code survive
    PlcConfig conf;
    ASSERT_TRUE(ReadSection(bytes, conf));
    const RegisterMapInfo& area = conf.areas.at(0);
    EXPECT_EQ(3u, area.read_code);
    EXPECT_EQ(16u, area.write_code);
    EXPECT_EQ(0u, area.max_block);
    EXPECT_EQ(1u, area.type_confs.size());
}

// A count above 65 535 is refused before any list is sized by it; up to that,
// each list takes its count however few bytes follow.
TEST(MappingReader, RefusesOnlyCountsAboveTheLimit) {
    struct Case {
        const char* what;
        // Counts claimed in the section. One empty area is written whatever they say.
        uint32_t areas, ranges, rules;
        bool accepted;
    };
    const Case cases[] = {
        {"area count", 0xFFFFFFFFu, 0, 0, false},
        {"area count one above", 65536, 0, 0, false},
        {"range count", 1, 0xFFFFFFFFu, 0, false},
        {"range count one above", 1, 65536, 0, false},
        {"range count at the limit", 1, 65535, 0, true},
        {"rule count one above", 1, 0, 65536, false},
        {"rule count at the limit", 1, 0, 65535, true},
        {"more areas than bytes", 2, 0, 0, true},
        {"more ranges than bytes", 1, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlobMapping mapping;
        mapping.areas.push_back(BlobArea{});
        mapping.area_count = c.areas;
        mapping.areas[0].range_count = c.ranges;
        mapping.areas[0].rule_count = c.rules;
        PlcConfig conf;
        EXPECT_EQ(c.accepted, ReadSection(testbed::WriteMappingSection(mapping), conf));
        if (c.accepted) {
            // Must be fatal, since the next line indexes the first area; every accepted case
            // claims at least one.
            ASSERT_EQ(c.areas, conf.areas.size());
            EXPECT_EQ(c.ranges, conf.areas[0].address_ranges.size());
        }
    }
}

// Short sections are read as far as the bytes go and set-up goes on.
TEST(MappingReader, ShortListsAreReadPartly) {
    // Its size is 18 bytes of texts, 4 + 4 for the counts, 32 for the rule and 16 of closing
    // words, 74 in all.
    BlobArea small; // one complete area of under 80 bytes
    small.name = "HR";
    small.read_code = 3;
    small.rules = {MakeRule(0, 9, 1.0, 0, 0, 9)};
    BlobMapping two;
    two.areas.push_back(small);
    two.area_count = 2;
    PlcConfig conf;
    ASSERT_TRUE(ReadSection(testbed::WriteMappingSection(two), conf));
    ASSERT_EQ(2u, conf.areas.size());
    EXPECT_EQ("HR", conf.areas[0].area_name);
    EXPECT_EQ(1u, conf.areas[0].type_confs.size());
    EXPECT_EQ("", conf.areas[1].area_name);
    EXPECT_TRUE(conf.areas[1].address_ranges.empty());
    EXPECT_EQ(0u, conf.areas[1].read_code);

    // Range count 5 with one range present, and the section ends there.
    Bytes ranges;
    AppendU32(ranges, 0);
    AppendU32(ranges, 1);
    for (const char* text : {"a", "HR", "c", "d"}) {
        AppendText(ranges, text);
    }
    // The list is sized to 5 at once; the one range present fills entry 0 and the others stay
    // zero.
    AppendU32(ranges, 5);
    for (uint32_t word : {0u, 99u, 100u, 199u}) {
        AppendU32(ranges, word);
    }
    PlcConfig partial;
    ASSERT_TRUE(ReadSection(ranges, partial));
    const RegisterMapInfo& area = partial.areas.at(0);
    ASSERT_EQ(5u, area.address_ranges.size());
    EXPECT_EQ(100u, area.address_ranges[0].physical_start);
    EXPECT_EQ(199u, area.address_ranges[0].physical_end);
    EXPECT_EQ(0u, area.address_ranges[4].physical_start);
    EXPECT_TRUE(area.type_confs.empty());

    // An area cut off right after its read code keeps it.
    BlobMapping one;
    one.areas.push_back(FullArea("HR"));
    Bytes cut = testbed::WriteMappingSection(one);
    // Takes away three of the four closing words, which ends the section exactly behind the read
    // code.
    cut.resize(cut.size() - 12);
    PlcConfig after_read_code;
    ASSERT_TRUE(ReadSection(cut, after_read_code));
    EXPECT_EQ(3u, after_read_code.areas.at(0).read_code);
    EXPECT_EQ(0u, after_read_code.areas.at(0).write_code);
}

// The count is checked before the map is touched: the call returns false and the old area is still
// there.
TEST(MappingReader, TwentyByteSectionWithHugeAreaCountLeavesTheMap) {
    Bytes bytes;
    AppendU32(bytes, 0);
    AppendU32(bytes, 0x7FFFFFFFu);
    bytes.resize(20, 0);
    PlcConfig conf = ConfWithOneArea();
    EXPECT_FALSE(ReadSection(bytes, conf));
    ASSERT_EQ(1u, conf.areas.size());
    EXPECT_EQ("old", conf.areas[0].area_name);
}

// The two later areas find only three of their four texts. Both end up with "a", "b" and "c",
// which shows that the reader goes back to the start of an incomplete head, so the next area meets
// the same bytes.
TEST(MappingReader, TruncatedAreaHeadIsReadAgainByTheNextArea) {
    BlobMapping mapping;
    mapping.areas.push_back(FullArea("HR"));
    mapping.area_count = 3;
    Bytes bytes = testbed::WriteMappingSection(mapping);
    for (const char* text : {"a", "b", "c"}) {
        AppendText(bytes, text);
    }
    PlcConfig conf;
    ASSERT_TRUE(ReadSection(bytes, conf));
    ASSERT_EQ(3u, conf.areas.size());
    // Starts at 1 because area 0 is complete and is not affected by the texts appended behind it.
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("a", conf.areas[i].first_text);
        EXPECT_EQ("b", conf.areas[i].area_name);
        EXPECT_EQ("c", conf.areas[i].third_text);
        EXPECT_EQ("", conf.areas[i].fourth_text);
        EXPECT_TRUE(conf.areas[i].type_confs.empty());
    }
}
