#pragma once

// How a station answers beyond its tables, as a station file declares it: the
// holes in its map (exception 2), the largest request it takes (a larger one
// gets exception 3, or no reply at all), the read and write functions it
// serves (others get exception 1), how long it takes to reply, and how long
// it must rest after a reply before it hears the next request.
//
//   "holes": {"holding": [[100, 199], [5000, 5000]]},
//   "largest_request": {"holding": 50, "coils": 800, "beyond": "silence"},
//   "write_functions": [16], "read_functions": [3, 4],
//   "reply_delay_ms": 20, "reply_jitter_ms": 5,
//   "request_gap_ms": 30

#include <array>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fieldlink_sim {

// The four tables in the order of their read functions 1..4.
enum TableIndex { kCoilTable = 0, kDiscreteTable, kHoldingTable, kInputTable };
constexpr std::array<const char*, 4> kTableNames = {"coils", "discrete", "holding", "input"};

struct AddressSpan {
    int first = 0;
    int last = 0;
};

struct StationRules {
    std::array<std::vector<AddressSpan>, 4> holes;
    std::array<int, 4> largest{}; // 0: as the protocol allows
    bool silent_beyond = false;   // a larger request gets no reply, not exception 3
    std::set<int> write_functions{5, 6, 15, 16};
    std::set<int> read_functions{1, 2, 3, 4};
    int reply_delay_ms = 0;
    int reply_jitter_ms = 0; // each reply waits up to this much more
    int request_gap_ms = 0;  // a request sooner after a reply goes unheard
};

// Reads the rule keys of a station file's top object; throws
// fieldlink_tools::FieldError naming the field.
StationRules ReadStationRules(const nlohmann::ordered_json& top);
// The rule keys for a station file (only those that differ from the defaults).
void WriteStationRules(const StationRules& rules, nlohmann::ordered_json& top);

// What the rules make of a request: 0 to answer it, an exception code, or -1
// for no reply.
constexpr int kRuleSilence = -1;
int RuleVerdict(const StationRules& rules, const unsigned char* request, int length);

} // namespace fieldlink_sim
