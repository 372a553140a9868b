/*
 * Narrows down the largest quantity a station takes in one read, starting from the bounds that
 * mapping left in the TableMap. FindLargest bisects inside the range picked by LongestRange and
 * stores the tightened bounds in the same map. DescribeLargest only reads those bounds, so it
 * should run after the search.
 */
#include "tools/probe/largest_search.h"

#include <algorithm>

namespace fieldlink_probe {

Span LongestRange(const TableMap& map) {
    Span longest{0, -1};
    for (const Span& range : map.ranges) {
        if (range.size() > longest.size()) {
            longest = range;
        }
    }
    return longest;
}

void FindLargest(TableMap& map, const ReadFn& read) {
    const Span range = LongestRange(map);
    const int limit = InfoOf(map.table).limit;
    if (range.size() <= 0) {
        return;
    }
    int taken = std::max(map.largest_taken, 1);
    // With no refusal seen, limit + 1 serves as the upper bound, so that limit itself can still be
    // tried; the last line of the function turns it back into 0.
    int refused = map.smallest_refused > 0 ? map.smallest_refused : limit + 1;
    // beyond the longest range a read would reach a hole
    const int top = std::min(refused, range.size() + 1);
    int high = top;
    // taken is the lower bound, high the upper. With 31 answered and 62 refused, a station that
    // takes 50 is asked for 46, 54, 50, 52 and 51, which leaves 50 and 51.
    while (high - taken > 1) {
        const int middle = taken + (high - taken) / 2;
        ++map.largest_requests;
        const Answer answer = read(map.table, range.first, middle);
        if (answer.kind == Answer::kValues) {
            taken = middle;
        } else if (answer.kind == Answer::kSilence ||
                   (answer.kind == Answer::kException && answer.exception == 3)) {
            high = middle;
            refused = middle;
            map.refused_silently = answer.kind == Answer::kSilence;
        } else {
            break; // neither: no verdict on the size
        }
    }
    map.largest_taken = taken;
    map.smallest_refused = refused <= limit ? refused : 0;
}

std::string DescribeLargest(const TableMap& map) {
    const TableInfo& info = InfoOf(map.table);
    const std::string unit = info.bits ? " bits" : " registers";
    if (map.largest_taken <= 0) {
        return "unknown (nothing answers)";
    }
    const std::string taken = std::to_string(map.largest_taken) + unit;
    if (map.smallest_refused > 0) {
        return taken + " (" + std::to_string(map.smallest_refused) +
               " refused: " + (map.refused_silently ? "no reply" : "exception 3") + ")";
    }
    if (map.largest_taken >= info.limit) {
        return taken + " (the protocol's limit)";
    }
    return "at least " + taken + " (the longest range)";
}

} // namespace fieldlink_probe
