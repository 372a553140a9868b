/*
 * Reads a station's answering rules from JSON, writes them back, and judges raw request frames by
 * them. ReadStationRules starts from the defaults of StationRules and replaces what the file
 * names, while WriteStationRules emits what differs from those defaults. RuleVerdict maps the
 * function code to a table and then checks the function, the size and the holes in that order. One
 * table index ties it together: the same number selects the name in kTableNames, the holes and the
 * largest request, so their order must stay in step.
 */
#include "tools/sim/station_rules.h"

#include "records/modbus.h"
#include "tools/devicefile/json_fields.h"

namespace fieldlink_sim {

namespace {

using fieldlink_tools::FieldError;
using fieldlink_tools::Json;
using fieldlink_tools::JsonObject;

constexpr int kLastAddress = 65535;
// Ceiling for the delay, jitter and gap settings: ten minutes.
constexpr int kMostMs = 600000;
// The protocol's largest reads: registers, bits.
constexpr int kMostRegisters = OrvaDrivers::modbus::kMaxReadRegisters;
constexpr int kMostBits = OrvaDrivers::modbus::kMaxReadBits;

// Reads and writes of the same table share an index: 1, 5 and 15 all give the coils. Codes outside
// the list give -1, which a caller must test for before using the result as an array index.
int TableOfFunction(int function) {
    switch (function) {
    case 1:
    case 5:
    case 15:
        return kCoilTable;
    case 2:
        return kDiscreteTable;
    case 3:
    case 6:
    case 16:
        return kHoldingTable;
    case 4:
        return kInputTable;
    default:
        return -1;
    }
}

// The limit is in cells of the table, so the two bit tables get the larger bit count.
int MostOf(int table) {
    return table == kCoilTable || table == kDiscreteTable ? kMostBits : kMostRegisters;
}

// Both ends of a span belong to it, so [5000, 5000] is a single address. Spans may overlap and
// come in whatever order, since RuleVerdict walks through the whole list.
std::vector<AddressSpan> ReadSpans(const Json& list, const std::string& path) {
    if (!list.is_array()) {
        throw FieldError(path + ": must be a list of [first, last] pairs");
    }
    std::vector<AddressSpan> spans;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& pair = list[i];
        int64_t first = 0;
        int64_t last = 0;
        // The size test has to stay ahead of pair[0] and pair[1], which exist only in a list of
        // two.
        if (!pair.is_array() || pair.size() != 2 || !fieldlink_tools::JsonInteger(pair[0], first) ||
            !fieldlink_tools::JsonInteger(pair[1], last) || first < 0 || last > kLastAddress ||
            first > last) {
            throw FieldError(fieldlink_tools::Indexed(path, i) +
                             ": must be [first, last] within 0..65535, first <= last");
        }
        spans.push_back({static_cast<int>(first), static_cast<int>(last)});
    }
    return spans;
}

// A list of function codes, each one of `allowed`.
void ReadFunctions(const JsonObject& object, const char* key, const std::set<int>& allowed,
                   std::set<int>& functions) {
    // A missing key leaves the default set as it is, unlike an empty list, which clears it.
    if (!object.Has(key)) {
        return;
    }
    std::string names;
    for (const int code : allowed) {
        names += (names.empty() ? "" : ", ") + std::to_string(code);
    }
    const Json& list = object.At(key);
    if (!list.is_array()) {
        throw FieldError(std::string(key) + ": must be a list of " + names);
    }
    // The list replaces the defaults instead of adding to them. With [] no function of that group
    // is left, and RuleVerdict refuses them with exception 1. Duplicates fold together in the set.
    functions.clear();
    for (size_t i = 0; i < list.size(); ++i) {
        int64_t code = 0;
        if (!fieldlink_tools::JsonInteger(list[i], code) ||
            allowed.count(static_cast<int>(code)) == 0) {
            throw FieldError(fieldlink_tools::Indexed(key, i) + ": must be one of " + names);
        }
        functions.insert(static_cast<int>(code));
    }
}

} // namespace

// Receives the whole station object, with keys that are not rules among them, so unknown names are
// rejected only inside "holes" and "largest_request".
StationRules ReadStationRules(const Json& top) {
    StationRules rules;
    JsonObject object(top, "");
    if (object.Has("holes")) {
        JsonObject holes(object.At("holes"), "holes");
        holes.RejectUnknown({"coils", "discrete", "holding", "input"});
        for (size_t t = 0; t < kTableNames.size(); ++t) {
            if (holes.Has(kTableNames[t])) {
                rules.holes[t] = ReadSpans(holes.At(kTableNames[t]), holes.PathOf(kTableNames[t]));
            }
        }
    }
    if (object.Has("largest_request")) {
        JsonObject largest(object.At("largest_request"), "largest_request");
        largest.RejectUnknown({"coils", "discrete", "holding", "input", "beyond"});
        for (size_t t = 0; t < kTableNames.size(); ++t) {
            // An absent table gives 0, which RuleVerdict takes as no limit of the station's own. A
            // value that is written must lie between 1 and the protocol's largest read for that
            // table.
            rules.largest[t] =
                static_cast<int>(largest.Int(kTableNames[t], 1, MostOf(static_cast<int>(t)), 0));
        }
        const std::string beyond = largest.Text("beyond", std::string("exception"));
        if (beyond != "exception" && beyond != "silence") {
            largest.Fail("beyond", "\"" + beyond + "\" is not exception or silence");
        }
        rules.silent_beyond = beyond == "silence";
    }
    ReadFunctions(object, "write_functions", {5, 6, 15, 16}, rules.write_functions);
    ReadFunctions(object, "read_functions", {1, 2, 3, 4}, rules.read_functions);
    rules.reply_delay_ms = static_cast<int>(object.Int("reply_delay_ms", 0, kMostMs, 0));
    rules.reply_jitter_ms = static_cast<int>(object.Int("reply_jitter_ms", 0, kMostMs, 0));
    rules.request_gap_ms = static_cast<int>(object.Int("request_gap_ms", 0, kMostMs, 0));
    return rules;
}

// Sets keys but removes none: a rule at its default leaves whatever top already holds under that
// name.
void WriteStationRules(const StationRules& rules, Json& top) {
    Json holes = Json::object();
    for (size_t t = 0; t < kTableNames.size(); ++t) {
        if (!rules.holes[t].empty()) {
            Json list = Json::array();
            for (const auto& span : rules.holes[t]) {
                // Two numbers in braces become a JSON pair, [first, last], the form ReadSpans
                // expects.
                list.push_back({span.first, span.last});
            }
            holes[kTableNames[t]] = list;
        }
    }
    if (!holes.empty()) {
        top["holes"] = holes;
    }
    Json largest = Json::object();
    for (size_t t = 0; t < kTableNames.size(); ++t) {
        if (rules.largest[t] > 0) {
            largest[kTableNames[t]] = rules.largest[t];
        }
    }
    // "beyond" is written only next to a limit, because without one there is nothing to exceed. A
    // silent_beyond set with no limits is therefore dropped and reads back as false.
    if (!largest.empty()) {
        largest["beyond"] = rules.silent_beyond ? "silence" : "exception";
        top["largest_request"] = largest;
    }
    // Comparing with a fresh StationRules keeps the default sets in one place, the struct. An
    // empty set differs from the default and is written as [], which reads back as empty.
    if (rules.write_functions != StationRules{}.write_functions) {
        top["write_functions"] = Json(rules.write_functions);
    }
    if (rules.read_functions != StationRules{}.read_functions) {
        top["read_functions"] = Json(rules.read_functions);
    }
    for (const auto& [key, value] :
         {std::pair<const char*, int>{"reply_delay_ms", rules.reply_delay_ms},
          {"reply_jitter_ms", rules.reply_jitter_ms},
          {"request_gap_ms", rules.request_gap_ms}}) {
        if (value > 0) {
            top[key] = value;
        }
    }
}

// Expects the frame from its station address on: function in byte 1, first address in bytes 2 and
// 3, quantity in bytes 4 and 5, high byte first. Fewer than 6 bytes cannot be judged and give 0,
// no objection. The first rule broken decides, so a request that is both too large and across a
// hole gets the answer for its size.
int RuleVerdict(const StationRules& rules, const unsigned char* request, int length) {
    if (length < 6) {
        return 0;
    }
    const int function = request[1];
    const int table = TableOfFunction(function);
    if (table < 0) {
        return 0; // libmodbus answers what it does not know
    }
    const bool write = function == 5 || function == 6 || function == 15 || function == 16;
    if ((write ? rules.write_functions : rules.read_functions).count(function) == 0) {
        return 1; // illegal function
    }
    const int first = request[2] << 8 | request[3];
    // Functions 5 and 6 carry the value to write in bytes 4 and 5, not a count, and touch one
    // cell.
    const int quantity = function == 5 || function == 6 ? 1 : (request[4] << 8 | request[5]);
    if (rules.largest[static_cast<size_t>(table)] > 0 &&
        quantity > rules.largest[static_cast<size_t>(table)]) {
        return rules.silent_beyond ? kRuleSilence : 3;
    }
    // A quantity of 0 is treated as one address, otherwise last would fall before first.
    const int last = first + (quantity > 0 ? quantity - 1 : 0);
    for (const auto& hole : rules.holes[static_cast<size_t>(table)]) {
        // One shared address is enough. A read of 10 registers from 100 covers 100 to 109 and
        // meets a hole of 105 to 199, since 100 <= 199 and 109 >= 105.
        if (first <= hole.last && last >= hole.first) {
            return 2;
        }
    }
    return 0;
}

} // namespace fieldlink_sim
