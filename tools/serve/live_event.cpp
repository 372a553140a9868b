/*
 * Writes a device's statistics and channel entries as JSON, either appended straight to a string
 * or as a Json value with the same fields; a field added to one form has to be added to the other.
 * The two event builders share a head that leaves the object open, then add their own members and
 * close it. A full event lists the channels in an array by position, a changes event in an object
 * keyed by channel number.
 */
#include "tools/serve/live_event.h"

#include "tools/channel_values.h"
#include "tools/json_text.h"
#include "tools/offline_rule.h"

namespace fieldlink_serve {

namespace {

using fieldlink_tools::AppendJsonDouble;
using fieldlink_tools::AppendJsonInteger;

// "online", or "offline, retrying every 10 cycles"
std::string StateText(const LiveStats& stats) {
    return stats.offline ? fieldlink_tools::OfflineText({0, stats.retry_every}) : "online";
}

// JSON keys are strings, so code 4 with 2 calls becomes {"4":2}.
Json CodesJson(const std::map<int, long>& counts) {
    Json json = Json::object();
    for (const auto& [code, calls] : counts) {
        json[std::to_string(code)] = calls;
    }
    return json;
}

// Leaves the outer object open: the caller adds its members and ends with a brace and a blank
// line, which closes the server-sent event. The event is a single data line, so nothing appended
// may hold a raw line break.
void AppendEventHead(std::string& out, const std::string& device, int64_t cycle,
                     const LiveStats& stats) {
    out += "data: {\"device\":";
    fieldlink_tools::AppendJsonString(out, device);
    out += ",\"cycle\":";
    AppendJsonInteger(out, cycle);
    out += ",\"stats\":";
    AppendStatsJson(out, stats);
}

} // namespace

void AppendLiveEntry(std::string& out, const LiveChannel& channel) {
    out += "{\"value\":";
    fieldlink_tools::AppendSlotJson(out, &channel.value);
    out += ",\"state\":\"";
    // Put in without escaping, so the state must be a plain word such as "stale".
    out += channel.state;
    out += "\",\"age_ms\":";
    // A negative age means there is none; DevicePoll::Publish sets -1 for that.
    if (channel.age_ms < 0) {
        out += "null";
    } else {
        AppendJsonInteger(out, channel.age_ms);
    }
    out += ",\"rc\":";
    AppendJsonInteger(out, channel.rc);
    out += '}';
}

Json LiveEntryJson(const LiveChannel& channel) {
    return {{"value", fieldlink_tools::SlotJson(&channel.value)},
            {"state", channel.state},
            {"age_ms", channel.age_ms < 0 ? Json() : Json(channel.age_ms)},
            {"rc", channel.rc}};
}

void AppendStatsJson(std::string& out, const LiveStats& stats) {
    out += "{\"cycle\":";
    AppendJsonInteger(out, stats.cycle);
    out += ",\"time\":";
    AppendJsonInteger(out, stats.time_ms);
    out += ",\"requests\":";
    AppendJsonInteger(out, stats.requests);
    out += ",\"requests_per_second\":";
    AppendJsonDouble(out, stats.requests_per_second);
    out += ",\"cycle_ms\":";
    AppendJsonDouble(out, stats.cycle_ms);
    out += ",\"interval_ms\":";
    AppendJsonInteger(out, stats.interval_ms);
    out += ",\"expected_ms\":";
    AppendJsonDouble(out, stats.expected_ms);
    out += stats.line_down ? ",\"line\":\"down\"" : ",\"line\":\"up\"";
    out += ",\"state\":";
    fieldlink_tools::AppendJsonString(out, StateText(stats));
    out += ",\"failed\":";
    fieldlink_tools::AppendCountsJson(out, stats.failed);
    out += ",\"failed_this_cycle\":";
    fieldlink_tools::AppendCountsJson(out, stats.failed_this_cycle);
    out += '}';
}

Json StatsJson(const LiveStats& stats) {
    return {{"cycle", stats.cycle},
            {"time", stats.time_ms},
            {"requests", stats.requests},
            {"requests_per_second", stats.requests_per_second},
            {"cycle_ms", stats.cycle_ms},
            {"interval_ms", stats.interval_ms},
            {"expected_ms", stats.expected_ms},
            {"line", stats.line_down ? "down" : "up"},
            {"state", StateText(stats)},
            {"failed", CodesJson(stats.failed)},
            {"failed_this_cycle", CodesJson(stats.failed_this_cycle)}};
}

std::string FullEventText(const std::string& device, int64_t cycle, const LiveStats& stats,
                          const std::vector<LiveChannel>& channels) {
    std::string out;
    out.reserve(64 + channels.size() * 64);
    AppendEventHead(out, device, cycle, stats);
    out += ",\"live\":[";
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendLiveEntry(out, channels[i]);
    }
    out += "],\"frames\":[]}\n\n";
    return out;
}

std::string ChangesEventText(const std::string& device, int64_t cycle, const LiveStats& stats,
                             const std::vector<LiveChannel>& channels,
                             const CycleChanges& changes) {
    std::string out;
    out.reserve(256 + changes.changed.size() * 64);
    AppendEventHead(out, device, cycle, stats);
    out += ",\"live\":{";
    // Marks the channels written in full, so that the ranges below leave them out. Numbers in
    // `changed` must be below channels.size(), and `read` needs an entry per channel.
    std::vector<char> listed(channels.size(), 0);
    for (const int channel : changes.changed) {
        // An opening brace at the end means no entry yet; a finished entry ends in a closing
        // brace, so later ones get a comma.
        out += out.back() == '{' ? "\"" : ",\"";
        AppendJsonInteger(out, channel);
        out += "\":";
        AppendLiveEntry(out, channels[static_cast<size_t>(channel)]);
        listed[static_cast<size_t>(channel)] = 1;
    }
    out += "},\"read\":[";
    bool first = true;
    // Channels read but not listed go out as inclusive ranges, which keeps a quiet cycle short.
    // With 0 to 5 read and 2 listed, i = 0 runs to 1, 2 is skipped, and 3 runs to 5:
    // [[0,1],[3,5]].
    for (size_t i = 0; i < channels.size();) {
        if (!changes.read[i] || listed[i]) {
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < channels.size() && changes.read[last + 1] && !listed[last + 1]) {
            ++last;
        }
        out += first ? "[" : ",[";
        first = false;
        AppendJsonInteger(out, static_cast<int64_t>(i));
        out += ',';
        AppendJsonInteger(out, static_cast<int64_t>(last));
        out += ']';
        i = last + 1;
    }
    out += "],\"read_age_ms\":";
    // One age serves the channels in the ranges, whose own entries are not sent;
    // DevicePoll::Publish passes the oldest.
    AppendJsonInteger(out, changes.read_age_ms);
    out += ",\"frames\":";
    out += changes.frames.dump();
    out += "}\n\n";
    return out;
}

} // namespace fieldlink_serve
