/*
 * Checks which channels may enter a plan and which block limit applies to them. A channel needs a
 * readable access, a non-zero reference and an area that the map knows and gives a read code; one
 * table of such cases drives both the single-channel test and the test of a mixed run. The fixture
 * sets limits and map first, and the last tests build their own analyzer to see what a missing map
 * or a short limit list does.
 */
#include <gtest/gtest.h>

#include <vector>

#include "blocks/nomix_analyzer.h"
#include "expected_blocks.h"
#include "planning_map.h"

namespace OrvaDrivers {
namespace planning {
namespace {

Channel With(Channel channel, int32_t access, int32_t referenced) {
    channel.access = access;
    channel.referenced = referenced;
    return channel;
}

struct EligibilityCase {
    const char* what;
    Channel channel;
    bool eligible;
};

// Access 0 and 2 can be read, 1 cannot. The last four rows fail through their area alone.
const EligibilityCase kEligibility[] = {
    {"read only", With(Ch(10), 0, 1), true},
    {"read and write", With(Ch(10), 2, 1), true},
    {"any non-zero reference", With(Ch(10), 2, 2), true},
    {"write only", With(Ch(10), 1, 1), false},
    {"not referenced", With(Ch(10), 2, 0), false},
    {"area past the map", Ch(10, 1, kAreaCount), false},
    {"area far past the map", Ch(10, 1, 1000000), false},
    {"negative area", Ch(10, 1, -1), false},
    {"area without read code", Ch(10, 1, kNoRead), false},
};

class EligibilityTest : public testing::Test {
protected:
    void SetUp() override {
        SetLimits(analyzer, map);
        analyzer.SetPlcConf(&map);
    }
    PlcConfig map = MakeMap();
    NoMixAnalyzer analyzer;
    std::vector<CollectDynBlock> blocks;
};

TEST_F(EligibilityTest, SingleChannelIsPlannedOnlyWhenEligible) {
    for (const EligibilityCase& c : kEligibility) {
        SCOPED_TRACE(c.what);
        const std::vector<Channel> channels = Indexed({c.channel});
        // The same vector serves every row, so an ineligible row after an eligible one also proves
        // that the old block is removed.
        analyzer.MakeBlock(channels, blocks, 3);
        EXPECT_EQ(analyzer.GetFirstIndex(channels), c.eligible ? 0 : -1);
        if (c.eligible) {
            ExpectBlocks(blocks, {{c.channel.area, {0}, {10}, {1}, 1, kGradeUnmergeable}}, map);
        } else {
            EXPECT_TRUE(blocks.empty());
        }
    }
}

// Ineligible channels are skipped: they neither cut a block nor enter one,
// and the first block starts at the first eligible channel.
TEST_F(EligibilityTest, IneligibleChannelsAreSkippedInsideARun) {
    std::vector<Channel> list;
    for (const EligibilityCase& c : kEligibility) {
        if (!c.eligible) {
            list.push_back(c.channel);
        }
    }
    // The six ineligible rows surround the two good channels: Ch(11) lands at index 1 and Ch(12)
    // at index 7. Threshold 0 joins only continuous channels, so a single block shows that 12 was
    // graded against 11 and not against a skipped channel between them.
    list.insert(list.begin() + 1, Ch(11));
    list.push_back(Ch(12));
    const std::vector<Channel> channels = Indexed(list);
    const int32_t last = static_cast<int32_t>(channels.size()) - 1;

    EXPECT_EQ(analyzer.GetFirstIndex(channels), 1);
    analyzer.MakeBlock(channels, blocks, 0);
    ExpectBlocks(blocks, {{kHolding, {1, last}, {11, 12}, {1, 1}, 2, kGradeUnmergeable}}, map);
}

TEST_F(EligibilityTest, NoEligibleChannelEmptiesTheList) {
    // Leftover blocks make sure that an empty plan clears the list instead of leaving it
    // untouched.
    blocks.resize(3);
    analyzer.MakeBlock(Indexed({With(Ch(1), 1, 1), With(Ch(2), 2, 0)}), blocks, 3);
    EXPECT_TRUE(blocks.empty());
    analyzer.MakeBlock({}, blocks, 3);
    EXPECT_TRUE(blocks.empty());
}

// Without a map no area is readable; a null map later keeps the one given.
TEST_F(EligibilityTest, MapDecidesAndNullMapIsIgnored) {
    const std::vector<Channel> channels = Indexed({Ch(10), Ch(11)});
    NoMixAnalyzer unmapped;
    // Limits are set so that the missing map is the only reason for the empty plan.
    SetLimits(unmapped, map);
    unmapped.MakeBlock(channels, blocks, 3);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(unmapped.GetFirstIndex(channels), -1);
    unmapped.SetPlcConf(nullptr);
    unmapped.MakeBlock(channels, blocks, 3);
    EXPECT_TRUE(blocks.empty());

    analyzer.SetPlcConf(nullptr);
    analyzer.MakeBlock(channels, blocks, 3);
    ExpectBlocks(blocks, {{kHolding, {0, 1}, {10, 11}, {1, 1}, 2, kGradeUnmergeable}}, map);
}

TEST(LimitTest, LimitsComeFromTheirListAndUnknownAreasAllowNothing) {
    NoMixAnalyzer analyzer;
    analyzer.SetMaxBlock({10, 20}, {30, 40}); // write limits, then read limits
    EXPECT_EQ(analyzer.GetMaxBlockNum(true, 0), 30);
    EXPECT_EQ(analyzer.GetMaxBlockNum(true, 1), 40);
    EXPECT_EQ(analyzer.GetMaxBlockNum(false, 0), 10);
    EXPECT_EQ(analyzer.GetMaxBlockNum(false, 1), 20);
    // The first area past the two-entry lists, one far past them and a negative one must all give
    // 0 rather than index the lists.
    for (int area : {2, 1000000, -1}) {
        EXPECT_EQ(analyzer.GetMaxBlockNum(true, area), 0) << area;
        EXPECT_EQ(analyzer.GetMaxBlockNum(false, area), 0) << area;
    }
}

// An area the limit lists do not cover gets one block per channel.
TEST(LimitTest, AreaWithoutLimitPlansOneBlockPerChannel) {
    PlcConfig map = MakeMap();
    NoMixAnalyzer analyzer;
    // The lists cover area 0 only, so kInput, area 1, has limit 0. Channels 5, 6 and 7 are
    // continuous, yet no two fit together; each is still planned, although its own length of 1
    // exceeds the limit.
    analyzer.SetMaxBlock({100}, {100});
    analyzer.SetPlcConf(&map);
    std::vector<CollectDynBlock> blocks;
    analyzer.MakeBlock(Indexed({Ch(5, 1, kInput), Ch(6, 1, kInput), Ch(7, 1, kInput)}), blocks, 5);
    ExpectBlocks(blocks,
                 {{kInput, {0}, {5}, {1}, 1, kGradeUnmergeable},
                  {kInput, {1}, {6}, {1}, 1, kGradeUnmergeable},
                  {kInput, {2}, {7}, {1}, 1, kGradeUnmergeable}},
                 map);
}

} // namespace
} // namespace planning
} // namespace OrvaDrivers
