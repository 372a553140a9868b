/*
 * Measures blocks in physical units from their first and last entries. The sums run in 64 bits and
 * are narrowed once, at the end. Each block passed in must hold at least one entry, since front()
 * and back() on an empty vector are undefined.
 */
#include <cstdint>
#include <limits>

#include "blocks/nomix_analyzer.h"

namespace OrvaDrivers {

namespace {

// Addresses and spans come from the configuration: any sum of two may leave
// the 32-bit range, so lengths are computed wide and pinned to it.
int Pinned(int64_t value) {
    // An end of 2147483649 measured from address 0 comes back as 2147483647, so an oversized block
    // still compares as too long instead of wrapping negative.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int>(value);
}

int64_t FirstAddress(const DynBlock& block) {
    return block.addresses.front();
}

int64_t LastAddress(const DynBlock& block) {
    return block.addresses.back();
}

int64_t LastEnd(const DynBlock& block) {
    return int64_t{block.addresses.back()} + block.lengths.back();
}

} // namespace

// First address 100 and a last entry at 108 with span 2 give 110 - 100 = 10.
int NoMixAnalyzer::GetBlockLength(const DynBlock& block) {
    return Pinned(LastEnd(block) - FirstAddress(block));
}

// The length the block would have if the channel became its last entry; the block itself is
// unchanged.
int NoMixAnalyzer::GetBlockLength(const DynBlock& block, const Channel& channel) {
    return Pinned(int64_t{channel.physical_address} + channel.span - FirstAddress(block));
}

int NoMixAnalyzer::GetBlockLength(const DynBlock& first, const DynBlock& second) {
    return Pinned(LastEnd(second) - FirstAddress(first));
}

int NoMixAnalyzer::GetGapAndBlockLength(const DynBlock& first, const DynBlock& second) {
    return Pinned(FirstAddress(second) - FirstAddress(first));
}

int NoMixAnalyzer::GetGapLength(const DynBlock& first, const DynBlock& second) {
    return Pinned(FirstAddress(second) - LastAddress(first));
}

} // namespace OrvaDrivers
