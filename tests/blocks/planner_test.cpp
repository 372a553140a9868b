#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "blocks/nomix_analyzer.h"
#include "expected_blocks.h"
#include "planning_map.h"
#include "tests/support/case_name.h"

namespace OrvaDrivers {
namespace planning {
namespace {

struct PlanCase {
    const char* name;
    std::vector<Channel> channels;
    grade_t threshold;
    uint32_t max_block; // of the holding area
    std::vector<ExpectedBlock> expected;
};

// Worked example: 100, 101 continuous; 105 after a small gap; 130 far off.
const std::vector<Channel> kExample = {Ch(100), Ch(101), Ch(105), Ch(130)};

const PlanCase kCases[] = {
    {"ExampleThreshold3",
     kExample,
     3,
     100,
     {{kHolding, {0, 2}, {100, 105}, {1, 1}, 6, kGradeCostsLittle},
      {kHolding, {3}, {130}, {1}, 1, kGradeUnmergeable}}},
    {"ExampleThreshold0MergesNothing",
     kExample,
     0,
     100,
     {{kHolding, {0, 1}, {100, 101}, {1, 1}, 2, kGradeSmallGap},
      {kHolding, {2}, {105}, {1}, 1, kGradeCostsLittle},
      {kHolding, {3}, {130}, {1}, 1, kGradeUnmergeable}}},
    {"ExampleThreshold5MergesAll",
     kExample,
     5,
     100,
     {{kHolding, {0, 3}, {100, 130}, {1, 1}, 31, kGradeUnmergeable}}},
    {"Threshold5StopsAtMaximum",
     kExample,
     5,
     20,
     {{kHolding, {0, 2}, {100, 105}, {1, 1}, 6, kGradeUnmergeable},
      {kHolding, {3}, {130}, {1}, 1, kGradeUnmergeable}}},
    {"DecreasingAddressesNeverMerge",
     {Ch(50), Ch(40), Ch(30)},
     5,
     100,
     {{kHolding, {0}, {50}, {1}, 1, kGradeUnmergeable},
      {kHolding, {1}, {40}, {1}, 1, kGradeUnmergeable},
      {kHolding, {2}, {30}, {1}, 1, kGradeUnmergeable}}},
    {"SameAddressNotShorterIsContinuous",
     {Ch(10, 2), Ch(10, 2), Ch(10, 3)},
     0,
     100,
     {{kHolding, {0, 2}, {10, 10}, {2, 3}, 3, kGradeUnmergeable}}},
    {"SameAddressShorterNeverMerges",
     {Ch(10, 3), Ch(10, 2)},
     5,
     100,
     {{kHolding, {0}, {10}, {3}, 3, kGradeUnmergeable},
      {kHolding, {1}, {10}, {2}, 2, kGradeUnmergeable}}},
    {"ChannelLongerThanMaximumStandsAlone",
     {Ch(0), Ch(1, 20), Ch(21)},
     5,
     10,
     {{kHolding, {0}, {0}, {1}, 1, kGradeUnmergeable},
      {kHolding, {1}, {1}, {20}, 20, kGradeUnmergeable},
      {kHolding, {2}, {21}, {1}, 1, kGradeUnmergeable}}},
    {"ContinuousRunCutAtMaximum",
     {Ch(0), Ch(1), Ch(2), Ch(3), Ch(4)},
     5,
     2,
     {{kHolding, {0, 1}, {0, 1}, {1, 1}, 2, kGradeUnmergeable},
      {kHolding, {2, 3}, {2, 3}, {1, 1}, 2, kGradeUnmergeable},
      {kHolding, {4}, {4}, {1}, 1, kGradeUnmergeable}}},
    {"MergeChainReachesEnd",
     {Ch(0), Ch(10), Ch(20)},
     3,
     100,
     {{kHolding, {0, 2}, {0, 20}, {1, 1}, 21, kGradeUnmergeable}}},
    // A and B fit; A+B+C does not, although B+C alone would.
    {"MergeChainMeasuresFromChainStart",
     {Ch(0), Ch(10), Ch(20)},
     3,
     15,
     {{kHolding, {0, 1}, {0, 10}, {1, 1}, 11, kGradeSavesLittle},
      {kHolding, {2}, {20}, {1}, 1, kGradeUnmergeable}}},
    // After absorbing B, A decides by B's grade towards C (costly), not its own.
    {"MergeChainUsesAbsorbedGrade",
     {Ch(0), Ch(10), Ch(70)},
     3,
     100,
     {{kHolding, {0, 1}, {0, 10}, {1, 1}, 11, kGradeCostsMuch},
      {kHolding, {2}, {70}, {1}, 1, kGradeUnmergeable}}},
    {"GapBelowThresholdIsSmall",
     {Ch(0), Ch(7)},
     1,
     100,
     {{kHolding, {0, 1}, {0, 7}, {1, 1}, 8, kGradeUnmergeable}}},
    {"GapEqualToThresholdIsTimed",
     {Ch(0), Ch(8)},
     1,
     100,
     {{kHolding, {0}, {0}, {1}, 1, kGradeSavesLittle},
      {kHolding, {1}, {8}, {1}, 1, kGradeUnmergeable}}},
    // Overlapping neighbours: one request saves far more than a best gap.
    {"OverlapSavesMuchKeptBelowThreshold3",
     {Ch(0), Ch(1, 50), Ch(9, 43)},
     2,
     100,
     {{kHolding, {0, 1}, {0, 1}, {1, 50}, 51, kGradeSavesMuch},
      {kHolding, {2}, {9}, {43}, 43, kGradeUnmergeable}}},
    {"OverlapSavesMuchMergedAtThreshold3",
     {Ch(0), Ch(1, 50), Ch(9, 43)},
     3,
     100,
     {{kHolding, {0, 2}, {0, 9}, {1, 43}, 52, kGradeUnmergeable}}},
    // One request exactly as fast as two still counts as not slower.
    {"MergedAsFastAsSeparateIsGrade2",
     {Ch(0), Ch(15, 5)},
     3,
     100,
     {{kHolding, {0, 1}, {0, 15}, {1, 5}, 20, kGradeUnmergeable}}},
    // Saving exactly one best-gap time is still "saves little".
    {"SavingEqualToBestGapIsGrade2",
     {Ch(0), Ch(1, 30), Ch(23, 10)},
     2,
     100,
     {{kHolding, {0, 2}, {0, 23}, {1, 10}, 33, kGradeUnmergeable}}},
    // Costing exactly one best-gap time is still "costs little".
    {"CostEqualToBestGapIsGrade4",
     {Ch(0), Ch(37)},
     4,
     100,
     {{kHolding, {0, 1}, {0, 37}, {1, 1}, 38, kGradeUnmergeable}}},
    {"AreasNeverMix",
     {Ch(10), Ch(11, 1, kInput), Ch(12)},
     5,
     100,
     {{kHolding, {0}, {10}, {1}, 1, kGradeUnmergeable},
      {kInput, {1}, {11}, {1}, 1, kGradeUnmergeable},
      {kHolding, {2}, {12}, {1}, 1, kGradeUnmergeable}}},
    {"PhysicalRangesNeverMix",
     {Ch(198, 1, kSplit), Ch(199, 1, kSplit), Ch(200, 1, kSplit)},
     5,
     100,
     {{kSplit, {0, 1}, {198, 199}, {1, 1}, 2, kGradeUnmergeable},
      {kSplit, {2}, {200}, {1}, 1, kGradeUnmergeable}}},
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class PlanTest : public testing::TestWithParam<PlanCase> {};

// Every case must plan the same for the analyzer's initial byte time and for
// byte times computed from real link parameters.
TEST_P(PlanTest, PlansExpectedBlocksForAnyByteTime) {
    const PlanCase& c = GetParam();
    PlcConfig map = MakeMap();
    map.areas[kHolding].max_block = c.max_block;
    const std::vector<Channel> channels = Indexed(c.channels);
    NoMixAnalyzer analyzer;
    SetLimits(analyzer, map);
    analyzer.SetPlcConf(&map);

    std::vector<CollectDynBlock> blocks;
    analyzer.MakeBlock(channels, blocks, c.threshold);
    ExpectBlocks(blocks, c.expected, map);

    for (float byte_time : {6.0f / 300, 10.0f / 9600, 11.0f / 1200, 11.0f / 115200, 0.37f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "one byte time " << byte_time);
        analyzer.SetOneByteTime(byte_time);
        analyzer.MakeBlock(channels, blocks, c.threshold);
        ExpectBlocks(blocks, c.expected, map);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, testing::ValuesIn(kCases), fieldlink_test::CaseName());

// A new plan replaces the old one entirely, and a non-default gap threshold
// changes which gaps count as small.
TEST(PlanTest, ReplansFromScratchWithOwnGapThreshold) {
    PlcConfig map = MakeMap();
    NoMixAnalyzer analyzer(/*gap_threshold=*/3);
    SetLimits(analyzer, map);
    analyzer.SetPlcConf(&map);
    std::vector<CollectDynBlock> blocks(5);

    // Gap 4 is not small here; timing says "saves little" (2 > threshold 1).
    analyzer.MakeBlock(Indexed({Ch(100), Ch(101), Ch(105)}), blocks, 1);
    ExpectBlocks(blocks,
                 {{kHolding, {0, 1}, {100, 101}, {1, 1}, 2, kGradeSavesLittle},
                  {kHolding, {2}, {105}, {1}, 1, kGradeUnmergeable}},
                 map);

    analyzer.MakeBlock(Indexed({Ch(100), Ch(102)}), blocks, 1);
    ExpectBlocks(blocks, {{kHolding, {0, 1}, {100, 102}, {1, 1}, 3, kGradeUnmergeable}}, map);
}

} // namespace
} // namespace planning
} // namespace OrvaDrivers
