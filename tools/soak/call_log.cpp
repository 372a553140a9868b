/*
 * Turns a call record into one line of JSON and back again. WriteCall and ReadCall branch on the
 * record's kind in the same way, so a key added to one has to be added to the other to survive the
 * round trip. Some keys are written only when they say something, and ReadCall puts the default
 * back when it finds them missing.
 */
#include "tools/soak/call_log.h"

#include <nlohmann/json.hpp>

namespace fieldlink_soak {

namespace {

// Indexed by the numeric value of CallKind, so the order here has to follow the enum. ReadCall
// compares against the same spellings.
constexpr const char* kKindNames[] = {"collect", "write", "script"};

} // namespace

void WriteCall(std::FILE* out, const CallRecord& record) {
    nlohmann::ordered_json line;
    line["call"] = record.call;
    if (record.device != 0) {
        line["device"] = record.device;
    }
    line["kind"] = kKindNames[static_cast<int>(record.kind)];
    line["rc"] = record.rc;
    if (record.line_lost) {
        line["line_lost"] = true;
    }
    line["first"] = record.first;
    line["last"] = record.last;
    line["start_ms"] = record.start_ms;
    line["sent_ms"] = record.sent_ms;
    line["received"] = record.received;
    if (record.kind == CallKind::kCollect) {
        line["stored"] = record.stored;
        if (!record.texts.empty()) {
            line["texts"] = record.texts;
        }
    } else if (record.kind == CallKind::kWrite) {
        line["channel"] = record.channel;
        line["value"] = record.value;
    } else {
        line["command"] = record.command;
        line["write"] = record.script_write;
        line["address"] = record.address;
        line["value"] = record.value;
        if (record.read_stored) {
            line["read"] = record.read_value;
        }
    }
    // dump() without an indent escapes line breaks inside strings, which keeps one record on one
    // line. It throws on a string that is not valid UTF-8.
    std::fprintf(out, "%s\n", line.dump().c_str());
}

bool ReadCall(const std::string& text, CallRecord& record, std::string& error) {
    // The false turns parse exceptions off. Broken text then gives a discarded value, which is no
    // object either, so one test catches it together with valid JSON such as 12 or [].
    const auto line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object()) {
        error = "not JSON: " + text;
        return false;
    }
    try {
        // Clears what an earlier line left in a reused record. From here at() throws on a missing
        // key, while value() and contains() mark the optional ones.
        record = CallRecord{};
        record.call = line.at("call").get<long>();
        record.device = line.value("device", 0);
        const std::string kind = line.at("kind").get<std::string>();
        record.kind = kind == "write" ? CallKind::kWrite
                                      : (kind == "script" ? CallKind::kScript : CallKind::kCollect);
        record.rc = line.at("rc").get<int>();
        record.line_lost = line.value("line_lost", false);
        record.first = line.at("first").get<long>();
        record.last = line.at("last").get<long>();
        record.start_ms = line.value("start_ms", 0.0);
        if (line.contains("sent_ms")) {
            record.sent_ms = line["sent_ms"].get<std::vector<double>>();
        }
        if (line.contains("received")) {
            record.received = line["received"].get<std::vector<std::pair<double, int>>>();
        }
        if (record.kind == CallKind::kCollect) {
            record.stored = line.at("stored").get<std::vector<std::pair<int, double>>>();
            if (line.contains("texts")) {
                record.texts = line["texts"].get<std::vector<std::pair<int, std::string>>>();
            }
        } else if (record.kind == CallKind::kWrite) {
            record.channel = line.at("channel").get<int>();
            record.value = line.at("value").get<double>();
        } else {
            record.command = line.at("command").get<std::string>();
            record.script_write = line.at("write").get<bool>();
            record.address = line.at("address").get<int>();
            record.value = line.at("value").get<double>();
            // The presence of the key is itself the flag, as WriteCall writes it only for a read
            // that stored something.
            record.read_stored = line.contains("read");
            record.read_value = record.read_stored ? line["read"].get<double>() : 0.0;
        }
    } catch (const nlohmann::json::exception& e) {
        error = std::string(e.what()) + ": " + text;
        return false;
    }
    return true;
}

} // namespace fieldlink_soak
