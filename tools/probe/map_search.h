#pragma once

// The map of a table between two addresses, found by bisection: a request
// per range as large as the station takes, split where it answers
// exception 2 (illegal data address), so that a hole costs a few requests
// and not one per address.
//
//   TableMap map = MapTable(kHolding, 0, 9999, read);
//   map.ranges, map.holes, map.requests
//
// A hole is taken to be one run of addresses: its end is found by reading
// single addresses at growing distances past its start, then by bisection.
// A request refused as too large (exception 3, or no reply) halves the
// request size and is tried again.

#include <functional>

#include "tools/probe/probe_types.h"

namespace fieldlink_probe {

// Told after every request: the map so far and the first address not mapped.
using MapProgress = std::function<void(const TableMap& map, int cursor)>;

TableMap MapTable(int table, int from, int to, const ReadFn& read,
                  const MapProgress& progress = nullptr);

// What a failed read says, for a report: "exception 1 (illegal function)".
std::string DescribeAnswer(const Answer& answer);

} // namespace fieldlink_probe
