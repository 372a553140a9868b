/*
 * Exercises the single steps behind a block plan: grading two neighbouring channels, adding
 * channels to a block and clearing it, and measuring length at the ends of the 32-bit range. The
 * fixture gives a new analyzer its limits and its map before each test, because grades depend on
 * the map's areas and physical ranges. Resulting blocks are compared through ExpectBlocks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "blocks/nomix_analyzer.h"
#include "expected_blocks.h"
#include "planning_map.h"

namespace OrvaDrivers {
namespace planning {
namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

class StepsTest : public testing::Test {
protected:
    void SetUp() override {
        SetLimits(analyzer, map);
        analyzer.SetPlcConf(&map);
    }
    // Declared before the analyzer, which is handed its address, so the map is destroyed after it.
    PlcConfig map = MakeMap();
    NoMixAnalyzer analyzer;
};

struct ContinuityCase {
    const char* what;
    Channel previous;
    Channel next;
    grade_t grade;
};

TEST_F(StepsTest, ContinuityOfTwoChannels) {
    // Ch(10, 2) covers 10 and 11, so 12 continues it and 13 leaves a gap of one. Ch(10, 4) ends
    // before 14: Ch(12, 4) reaches past that and grades as a small gap, while Ch(12, 1) ends
    // before 13 and cannot be merged.
    const ContinuityCase cases[] = {
        {"directly after", Ch(10, 2), Ch(12, 1), kGradeContinuous},
        {"same address, same span", Ch(10, 2), Ch(10, 2), kGradeContinuous},
        {"same address, longer", Ch(10, 2), Ch(10, 5), kGradeContinuous},
        {"same address, shorter", Ch(10, 2), Ch(10, 1), kGradeUnmergeable},
        {"gap", Ch(10, 2), Ch(13, 1), kGradeSmallGap},
        {"overlap reaching further", Ch(10, 4), Ch(12, 4), kGradeSmallGap},
        {"overlap ending earlier", Ch(10, 4), Ch(12, 1), kGradeUnmergeable},
        {"lower address", Ch(10), Ch(9), kGradeUnmergeable},
        {"other area", Ch(10), Ch(11, 1, kInput), kGradeUnmergeable},
        {"other physical range", Ch(199, 1, kSplit), Ch(200, 1, kSplit), kGradeUnmergeable},
        {"both outside every range", Ch(500, 1, kSplit), Ch(501, 1, kSplit), kGradeContinuous},
        {"area past the map", Ch(10, 1, kAreaCount), Ch(11, 1, kAreaCount), kGradeUnmergeable},
        {"end beyond 32 bits", Ch(kMaxInt, 2), Ch(kMaxInt, 1), kGradeUnmergeable},
    };
    for (const ContinuityCase& c : cases) {
        EXPECT_EQ(analyzer.IsContinuous(c.previous, c.next), c.grade) << c.what;
    }
}

// A block lists its first and latest channel and takes its codes from the area.
TEST_F(StepsTest, BlockListsFirstAndLatestChannel) {
    CollectDynBlock block;
    // Stale values on purpose: adding channels must reset both, and the length is then expected to
    // be 0, not the span of the channels.
    block.grade = kGradeCostsMuch;
    block.length = 9;
    const std::vector<Channel> channels =
        Indexed({Ch(20, 2, kInput), Ch(22, 1, kInput), Ch(23, 3, kInput)});
    for (const Channel& channel : channels) {
        analyzer.AddChannelToBlock(channel, block);
    }
    ExpectBlocks({block}, {{kInput, {0, 2}, {20, 23}, {2, 3}, 0, kGradeContinuous}}, map);
    EXPECT_EQ(block.read_code, 4u);
    EXPECT_EQ(block.write_code, 255u);

    // Clearing empties the three lists but keeps the area.
    analyzer.ClearBlock(block);
    EXPECT_TRUE(block.addresses.empty());
    EXPECT_TRUE(block.channels.empty());
    EXPECT_TRUE(block.lengths.empty());
    EXPECT_EQ(block.area, kInput);
}

// Addresses near the ends of the 32-bit range: lengths saturate instead of
// wrapping, so far-apart channels are never read in one request.
TEST_F(StepsTest, ExtremeAddressesNeitherWrapNorMerge) {
    std::vector<CollectDynBlock> blocks;
    analyzer.MakeBlock(Indexed({Ch(kMaxInt - 1), Ch(kMaxInt)}), blocks, 5);
    ExpectBlocks(blocks, {{kHolding, {0, 1}, {kMaxInt - 1, kMaxInt}, {1, 1}, 2, kGradeUnmergeable}},
                 map);

    // From -1 to kMaxInt is 2^31, one more than int32_t holds, so a wrapped distance would turn
    // negative.
    analyzer.MakeBlock(Indexed({Ch(kMinInt), Ch(-1), Ch(kMaxInt)}), blocks, 5);
    ExpectBlocks(blocks,
                 {{kHolding, {0}, {kMinInt}, {1}, 1, kGradeUnmergeable},
                  {kHolding, {1}, {-1}, {1}, 1, kGradeUnmergeable},
                  {kHolding, {2}, {kMaxInt}, {1}, 1, kGradeUnmergeable}},
                 map);

    // The true length, kMaxInt + 5 - kMinInt, is 2^32 + 4. Wrapped to 32 bits it would be 4 and
    // seem to fit the limit of 100.
    CollectDynBlock wide;
    analyzer.AddChannelToBlock(Ch(kMinInt), wide);
    analyzer.AddChannelToBlock(Ch(kMaxInt, 5), wide);
    EXPECT_EQ(analyzer.GetBlockLength(wide), kMaxInt);
    EXPECT_TRUE(analyzer.IsBlockBeyondMax(wide, Ch(kMaxInt)));
}

} // namespace
} // namespace planning
} // namespace OrvaDrivers
