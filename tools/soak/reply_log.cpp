/*
 * Turns the station's log, one JSON object a line, into entries placed by request number, and
 * sorts them by how far their reply counts. ReadEntries fills the table first; MayStore then tells
 * which replies a stored value may come from, and the narrower Sound which ones the master is held
 * to.
 */
#include "tools/soak/reply_log.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace fieldlink_soak {

bool MayStore(const Entry& e) {
    return e.known && !e.ignored && !e.paused &&
           (e.fault == FaultClass::kNone || e.fault == FaultClass::kLateWithin ||
            e.fault == FaultClass::kLateBeyond || e.fault == FaultClass::kNoiseBefore ||
            e.fault == FaultClass::kNoiseAfter);
}

bool Sound(const Entry& e) {
    return e.known && !e.ignored && !e.paused &&
           (e.fault == FaultClass::kNone || e.fault == FaultClass::kLateWithin);
}

bool ReadEntries(const std::string& path, std::vector<Entry>& entries,
                 std::map<FaultClass, long>& drawn, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string text;
    while (std::getline(in, text)) {
        const auto line = nlohmann::json::parse(text, nullptr, false);
        if (!line.is_object() || !line.contains("n")) {
            error = path + ": not a reply record: " + text;
            return false;
        }
        const long n = line["n"].get<long>();
        if (n < 1) {
            continue;
        }
        // Numbers may skip: with 5 entries and n = 7 the table grows to 7, and entry 6 stays
        // unknown until its own line comes. Growing comes before the reference is taken, since
        // resize can move the entries.
        if (static_cast<size_t>(n) > entries.size()) {
            entries.resize(static_cast<size_t>(n));
        }
        Entry& e = entries[static_cast<size_t>(n - 1)];
        e.known = true;
        e.line = text;
        e.request = ParseHex(line.value("request", ""));
        e.ignored = line.value("ignored", false);
        if (e.ignored) {
            continue;
        }
        const std::string fault = line.value("fault", "");
        e.paused = fault == "paused";
        // "paused" is not looked up as a fault class, so MayStore and Sound have to test that flag
        // separately.
        if (!e.paused && !fieldlink_sim::FaultClassOf(fault, e.fault)) {
            error = path + ": unknown fault \"" + fault + "\"";
            return false;
        }
        e.generation = line.value("gen", 0L);
        e.reply = ParseHex(line.value("reply", ""));
        e.answered = !line.value("sent", "").empty();
        e.got_ms = line.value("got_ms", 0.0);
        e.out_ms = line.value("out_ms", 0.0);
        e.at_ms = line.value("at_ms", 0.0);
        if (!e.paused && e.fault != FaultClass::kNone) {
            ++drawn[e.fault];
        }
    }
    return true;
}

} // namespace fieldlink_soak
