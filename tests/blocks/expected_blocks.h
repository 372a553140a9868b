/*
 * Holds the expected form of a planned block and the comparison that the block tests share.
 * Expectations name only what differs between cases; the remaining fields are checked against
 * fixed values or the map.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blocks/dyn_block.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {
namespace planning {

struct ExpectedBlock {
    int32_t area;
    std::vector<int32_t> channels; // first and last listed channel
    std::vector<int32_t> addresses;
    std::vector<int32_t> lengths;
    int32_t length;
    grade_t grade;
};

// Compares a plan field by field; the codes must be the block's area's.
inline void ExpectBlocks(const std::vector<CollectDynBlock>& blocks,
                         const std::vector<ExpectedBlock>& expected, const PlcConfig& map) {
    // A fatal check: it leaves this function on a size mismatch, so the loop cannot index past the
    // shorter list. The calling test carries on.
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        const CollectDynBlock& block = blocks[i];
        const ExpectedBlock& want = expected[i];
        EXPECT_EQ(block.area, want.area);
        EXPECT_EQ(block.channels, want.channels);
        EXPECT_EQ(block.addresses, want.addresses);
        EXPECT_EQ(block.lengths, want.lengths);
        EXPECT_EQ(block.length, want.length);
        EXPECT_EQ(block.grade, want.grade);
        // These three have no expected counterpart because they must be the same for every block.
        EXPECT_TRUE(block.user_addresses.empty());
        EXPECT_TRUE(block.is_read);
        EXPECT_EQ(block.kind, 0);
        // Guards the index into areas.
        if (map.has_area(block.area)) {
            EXPECT_EQ(block.read_code, map.areas[static_cast<size_t>(block.area)].read_code);
            EXPECT_EQ(block.write_code, map.areas[static_cast<size_t>(block.area)].write_code);
        }
    }
}

} // namespace planning
} // namespace OrvaDrivers
