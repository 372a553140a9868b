#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "blocks/block_analyzer.h"

namespace OrvaDrivers {

void BlockAnalyzer::MakeBlock(const std::vector<Channel>& channels,
                              std::vector<CollectDynBlock>& blocks, grade_t threshold) {
    BuildDynBlock(channels, blocks);
    SetGrade(blocks);
    MergeDynBlocks(blocks, threshold);
    SetBlockLength(blocks);
}

// Cuts the eligible channels into runs that continue one another within the
// area's maximum; each block's grade says why it ended.
void BlockAnalyzer::BuildDynBlock(const std::vector<Channel>& channels,
                                  std::vector<CollectDynBlock>& blocks) {
    blocks.clear();
    const int first = GetFirstIndex(channels);
    if (first < 0) {
        return;
    }
    CollectDynBlock current;
    size_t previous = static_cast<size_t>(first);
    AddChannelToBlock(channels[previous], current);
    for (size_t i = previous + 1; i < channels.size(); ++i) {
        const Channel& channel = channels[i];
        if (!IsEligible(channel)) {
            continue;
        }
        const grade_t grade = IsContinuous(channels[previous], channel);
        if (grade != kGradeContinuous || IsBlockBeyondMax(current, channel)) {
            current.grade = grade;
            // the finished block's lists go with it: copying them would cost
            // as many allocations, and the merge pass would grow them again
            blocks.push_back(std::move(current));
            ClearBlock(current);
        }
        AddChannelToBlock(channel, current);
        previous = i;
    }
    current.grade = kGradeUnmergeable;
    blocks.push_back(std::move(current));
}

// Rates every boundary: unmergeable, a small gap, or what one merged request
// would cost compared with two.
void BlockAnalyzer::SetGrade(std::vector<CollectDynBlock>& blocks) {
    for (size_t i = 1; i < blocks.size(); ++i) {
        CollectDynBlock& p = blocks[i - 1];
        const CollectDynBlock& q = blocks[i];
        if (p.grade == kGradeUnmergeable) {
            continue;
        }
        if (GetGapAndBlockLength(p, q) > GetMaxBlockNum(p.is_read, p.area) ||
            IsBlockBeyondMax(p, q)) {
            p.grade = kGradeUnmergeable;
        } else if (GetGapLength(p, q) < gap_threshold) {
            p.grade = kGradeSmallGap;
        } else {
            const float merged = GetBlockTime(p, q);
            const float separate = GetBlockTime(p) + GetBlockTime(q);
            const float best = GetBestGapTime();
            // The times are whole numbers of byte times. Comparing them to the
            // nearest half byte keeps single-precision rounding from breaking a
            // tie, so the grades do not depend on the line speed.
            const float slack = std::fabs(one_byte_time) / 2;
            if (merged <= separate + slack) {
                p.grade = separate - merged <= best + slack ? kGradeSavesLittle : kGradeSavesMuch;
            } else {
                p.grade = merged - separate <= best + slack ? kGradeCostsLittle : kGradeCostsMuch;
            }
        }
    }
}

// A block absorbs its successors while its grade (taken over from the last
// absorbed one) stays at or below the threshold and the result fits.
void BlockAnalyzer::MergeDynBlocks(std::vector<CollectDynBlock>& blocks, grade_t threshold) {
    size_t target = 0;
    for (size_t i = 1; i < blocks.size(); ++i) {
        const grade_t grade = blocks[target].grade;
        if (grade == kGradeUnmergeable || grade > threshold ||
            IsBlockBeyondMax(blocks[target], blocks[i])) {
            target = i;
            continue;
        }
        MergeDynBlocks(blocks[target], blocks[i]);
        blocks[i].area = -1;
    }
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [](const CollectDynBlock& block) { return block.area == -1; }),
                 blocks.end());
}

void BlockAnalyzer::SetBlockLength(std::vector<CollectDynBlock>& blocks) {
    for (CollectDynBlock& block : blocks) {
        block.length = GetBlockLength(block);
    }
}

} // namespace OrvaDrivers
