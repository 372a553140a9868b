/*
 * Holds the length limits, the transfer times and the channel filter that block planning shares.
 * Lengths come from the subclass; the code here compares them with the limits or turns them into
 * time. Until SetMaxBlock has run there are no limits, so any block of positive length counts as
 * too long.
 */
#include "blocks/block_analyzer.h"

#include <cstddef>

namespace OrvaDrivers {

namespace {

// Bytes a request and its reply add to the data of a block.
constexpr int64_t kFrameOverheadBytes = 14;

// Counts each unit as one byte time: 8 units at 1.0 give 22. The 64-bit sum keeps a large length
// from overflowing.
float TransferTime(int64_t units, float one_byte_time) {
    return static_cast<float>(units + kFrameOverheadBytes) * one_byte_time;
}

} // namespace

void BlockAnalyzer::SetOneByteTime(float time) {
    one_byte_time = time;
}

void BlockAnalyzer::SetMaxBlock(const std::vector<int32_t>& first,
                                const std::vector<int32_t>& second) {
    // The write limits come first in the arguments; swapping the two would check reads against
    // write limits.
    write_limits = first;
    read_limits = second;
}

int BlockAnalyzer::GetMaxBlockNum(bool read, int area) const {
    const std::vector<int32_t>& limits = read ? read_limits : write_limits;
    // An area without a limit allows nothing: every block of it is too long.
    if (area < 0 || static_cast<size_t>(area) >= limits.size()) {
        return 0;
    }
    return limits[static_cast<size_t>(area)];
}

bool BlockAnalyzer::IsBlockBeyondMax(const DynBlock& block, const Channel& channel) {
    return GetBlockLength(block, channel) > GetMaxBlockNum(block.is_read, block.area);
}

bool BlockAnalyzer::IsBlockBeyondMax(const DynBlock& first, const DynBlock& second) {
    // The first block alone supplies direction and area; a length equal to the limit still fits.
    return GetBlockLength(first, second) > GetMaxBlockNum(first.is_read, first.area);
}

float BlockAnalyzer::GetBestGapTime() {
    return TransferTime(gap_threshold, one_byte_time);
}

float BlockAnalyzer::GetBlockTime(const DynBlock& block) {
    return TransferTime(GetBlockLength(block), one_byte_time);
}

float BlockAnalyzer::GetBlockTime(const DynBlock& first, const DynBlock& second) {
    return TransferTime(GetBlockLength(first, second), one_byte_time);
}

int BlockAnalyzer::GetMajorCode(int /*code*/) {
    return 0;
}

int BlockAnalyzer::GetMinorCode(int /*code*/) {
    return 0;
}

bool BlockAnalyzer::IsEligible(const Channel& channel) const {
    return channel.access != kAccessWriteOnly && channel.referenced != 0 &&
           IsReadableArea(channel.area);
}

// The result indexes the full channel list, with -1 when no channel qualifies or the list is
// empty.
int BlockAnalyzer::GetFirstIndex(const std::vector<Channel>& channels) {
    for (size_t i = 0; i < channels.size(); ++i) {
        if (IsEligible(channels[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace OrvaDrivers
