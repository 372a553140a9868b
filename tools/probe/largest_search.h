#pragma once

// The largest quantity a station takes in one request of a table, found by
// bisection between the largest the map saw answered and the smallest it
// saw refused (or the protocol's limit), inside the longest answering range.

#include "tools/probe/probe_types.h"

namespace fieldlink_probe {

void FindLargest(TableMap& map, const ReadFn& read);

// "50 registers (51 refused: exception 3)", "125 registers (the protocol's
// limit)", "at least 40 registers (the longest range)".
std::string DescribeLargest(const TableMap& map);

// The longest answering range; {0, -1} when none answers.
Span LongestRange(const TableMap& map);

} // namespace fieldlink_probe
