/*
 * Holds the fixed facts about the four tables and the merging of address spans that the searches
 * share.
 */
#include "tools/probe/probe_types.h"

#include <algorithm>
#include <array>

namespace fieldlink_probe {

namespace {

// The rows must stay in the order of TableIndex, because InfoOf uses the table number as the
// index.
constexpr std::array<TableInfo, kTableCount> kTables = {{
    {"coils", "C", "coils", 1, 2000, true},
    {"discrete", "DI", "discrete_inputs", 2, 2000, true},
    {"holding", "HR", "holding_registers", 3, 125, false},
    {"input", "IR", "input_registers", 4, 125, false},
}};

} // namespace

const TableInfo& InfoOf(int table) {
    // at throws std::out_of_range for a bad index, so the -1 from TableNamed has to be caught
    // before it gets here.
    return kTables.at(static_cast<size_t>(table));
}

int TableNamed(const std::string& option) {
    for (size_t t = 0; t < kTables.size(); ++t) {
        if (option == kTables[t].option) {
            return static_cast<int>(t);
        }
    }
    return -1;
}

void AddSpan(std::vector<Span>& spans, Span span) {
    spans.push_back(span);
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> joined;
    for (const Span& s : spans) {
        // The + 1 joins neighbours: 0-9 and 10-19 become 0-19, while 0-9 and 11-19 stay apart.
        if (!joined.empty() && joined.back().last + 1 >= s.first) {
            joined.back().last = std::max(joined.back().last, s.last);
        } else {
            joined.push_back(s);
        }
    }
    spans.swap(joined);
}

} // namespace fieldlink_probe
