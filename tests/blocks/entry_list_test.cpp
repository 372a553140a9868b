/*
 * Checks EntryList against std::vector: lists of known entries are grown, copied, moved, resized
 * and assigned, and their contents are compared with a vector built separately. Grown and Expected
 * follow the same rule, entry i being 10 + i, so a lost, doubled or misplaced entry shows up as a
 * difference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "blocks/entry_list.h"

namespace OrvaDrivers {
namespace {

// Entries 10, 11, ... grown one by one, as a script block's items are.
EntryList Grown(int32_t count) {
    EntryList list;
    for (int32_t i = 0; i < count; ++i) {
        list.push_back(10 + i);
    }
    return list;
}

std::vector<int32_t> Expected(int32_t count) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) {
        values.push_back(10 + i);
    }
    return values;
}

// Copies the entries out through the iterators, so these comparisons do not rely on EntryList's
// own operators.
std::vector<int32_t> Entries(const EntryList& list) {
    return {list.begin(), list.end()};
}

// Sizes around the two entries a block holds in itself, so that every copy
// and move goes between the block's own room and the heap both ways.
const int32_t kSizes[] = {0, 1, 2, 3, 5, 40};

TEST(EntryList, GrowsPastItsOwnRoomKeepingEveryEntry) {
    for (const int32_t size : kSizes) {
        const EntryList list = Grown(size);
        EXPECT_EQ(Entries(list), Expected(size)) << size;
        EXPECT_EQ(list.size(), static_cast<size_t>(size));
        if (size > 0) {
            EXPECT_EQ(list.front(), 10);
            // With 40 entries the last one is 10 + 40 - 1 = 49.
            EXPECT_EQ(list.back(), 10 + size - 1);
        }
    }
}

TEST(EntryList, CopiesAndMovesBetweenAnySizes) {
    for (const int32_t from : kSizes) {
        // Each size is assigned over each size, 36 pairs in all, because the target's old contents
        // decide what the assignment has to replace or release.
        for (const int32_t over : kSizes) {
            EntryList source = Grown(from);
            EntryList copied = Grown(over);
            copied = source;
            EXPECT_EQ(Entries(copied), Expected(from)) << from << " over " << over;
            EXPECT_EQ(Entries(source), Expected(from)) << "copying changed the source";

            EntryList moved = Grown(over);
            moved = std::move(source);
            EXPECT_EQ(Entries(moved), Expected(from)) << from << " moved over " << over;
            // a moved-from list is left empty and still usable
            EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move)
            // Shows that the emptied list can grow again and holds nothing of its former entries.
            source.push_back(7);         // NOLINT(clang-analyzer-cplusplus.Move)
            EXPECT_EQ(Entries(source), std::vector<int32_t>{7});

            const EntryList constructed(moved);
            // The copy has to be made first, since this move empties the list that both are built
            // from.
            const EntryList taken(std::move(moved));
            EXPECT_EQ(constructed, taken);
            EXPECT_EQ(Entries(taken), Expected(from));
            EXPECT_TRUE(moved.empty()); // NOLINT(bugprone-use-after-move)
        }
    }
}

TEST(EntryList, ResizeAndAssignFillOnlyTheNewEntries) {
    EntryList list = Grown(2);
    // The fill value goes only to the two added places; 10 and 11 stay.
    list.resize(4, -1);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{10, 11, -1, -1}));
    list.resize(1);
    EXPECT_EQ(Entries(list), std::vector<int32_t>{10});
    // Count first, then value: three entries of 5, with the old 10 gone.
    list.assign(3, 5);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{5, 5, 5}));
    const std::vector<int32_t> source = Expected(6);
    // Six entries, 10 to 15, go in from a range, which takes the list past its own room.
    list.assign(source.begin(), source.end());
    EXPECT_EQ(list, source);
    // Back to two entries, so nothing of the longer contents may remain.
    list = {1, 2};
    EXPECT_NE(list, source);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{1, 2}));
}

} // namespace
} // namespace OrvaDrivers
