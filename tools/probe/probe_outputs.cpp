/*
 * Turns a finished ProbeReport into two JSON documents. DeviceFileJson describes how to talk to
 * the station: link, timing, write codes, and areas with a channel for each answering address or
 * float pair. StationFileJson describes how the station behaves, by filling StationRules from the
 * maps, the write test and the timing and writing them into the file last. Both walk report.maps
 * and take names and function codes from InfoOf, and neither sends a request, so the report must
 * be complete beforehand.
 */
#include "tools/probe/probe_outputs.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "tools/devicefile/device_json_parts.h"
#include "tools/sim/station_rules.h"

namespace fieldlink_probe {

namespace {

using fieldlink_tools::Json;

// Discrete inputs and input registers cannot be written in Modbus, so they get 255, the same code
// AdviseWrites gives when a station took neither write. Coils get 5 whatever the write test found.
// Holding registers follow the test, or get 16 if there was none.
int WriteCodeOf(const ProbeReport& report, int table) {
    if (table == kDiscrete || table == kInput) {
        return 255;
    }
    if (table == kCoils) {
        return 5;
    }
    return report.write ? AdviseWrites(*report.write).write_code : 16;
}

// Float pairs that no other guess overlaps, in that order, by first address.
std::set<int> FloatPairs(const ProbeReport& report, int table, int order) {
    std::set<int> pairs;
    const auto look = report.looks.find(table);
    // A negative order means that no float guess stood alone, so there is nothing to pair and the
    // registers stay single channels.
    if (look == report.looks.end() || order < 0) {
        return pairs;
    }
    for (const auto& guess : look->second.pairs) {
        if (guess.type == "float" && guess.order == order && Alone(look->second, guess)) {
            pairs.insert(guess.address);
        }
    }
    return pairs;
}

Json Channel(const TableMap& map, int address, const char* type) {
    const TableInfo& info = InfoOf(map.table);
    Json channel;
    channel["name"] = std::string(info.option) + "_" + std::to_string(address);
    channel["area"] = info.area;
    channel["address"] = address;
    channel["type"] = type;
    // Only the two read-only tables get an access key; for coils and holding registers it is left
    // out.
    if (map.table == kDiscrete || map.table == kInput) {
        channel["access"] = "ro";
    }
    return channel;
}

} // namespace

int ReplyDelayFor(double pause_ms, const fieldlink_tools::LinkSettings& link) {
    // the driver's byte time: data and whole stop bits, no start or parity bit
    const int bits = fieldlink_tools::DataBitsAt(link.data_bits_index) +
                     static_cast<int>(fieldlink_tools::StopBitsAt(link.stop_bits_index));
    const double byte_ms = 1000.0 * bits / fieldlink_tools::LineRate(link);
    // Rounded up so that the delay is not shorter than the pause. At 9600 with 8 data bits and 1
    // stop bit a byte counts as 0.9375 ms, so a pause of 7 ms is 7.47 bytes and becomes 8.
    const double bytes = std::ceil(pause_ms / byte_ms);
    // The cap is applied to the double, before the conversion, because a value too large for int
    // must not be cast.
    return bytes > kMostReplyDelay ? kMostReplyDelay : static_cast<int>(bytes);
}

Json DeviceFileJson(const ProbeReport& report, const fieldlink_tools::LinkSettings& link) {
    const int order = LikelyFloatOrder(report);
    Json property;
    property["station"] = report.station;
    property["timeout"] = report.turnaround.timeout_ms;
    property["dword_format"] = order < 0 ? 0 : order;
    property["float_format"] = order < 0 ? 0 : order;
    // Written only after a real test; without one the key is absent, so an untested default does
    // not pass for a finding.
    if (report.write && report.write->tried) {
        property["register_multi_write"] = AdviseWrites(*report.write).register_multi_write;
    }
    property["reply_delay"] = ReplyDelayFor(WorkingPauseMs(report.gap), link);
    Json areas = Json::array();
    Json channels = Json::array();
    for (const auto& map : report.maps) {
        // A table where nothing answered gets neither an area nor channels.
        if (map.ranges.empty()) {
            continue;
        }
        const TableInfo& info = InfoOf(map.table);
        Json area;
        area["name"] = info.area;
        area["read_code"] = info.read_code;
        area["write_code"] = WriteCodeOf(report, map.table);
        // This is the largest quantity that did answer, not one below the smallest refused, so it
        // holds even if the search stopped early.
        area["max_block"] = map.largest_taken;
        area["kind"] = info.bits ? 0 : 9;
        areas.push_back(area);
        const std::set<int> pairs = FloatPairs(report, map.table, order);
        for (const auto& range : map.ranges) {
            for (int address = range.first; address <= range.last; ++address) {
                // A pair needs both registers inside the range, so one that would start at the
                // last address becomes a plain channel. The extra ++address below skips the second
                // register: a float at 10 gives one channel for 10-11, and the next one starts at
                // 12.
                if (pairs.count(address) != 0 && address < range.last) {
                    Json channel = Channel(map, address, "DF");
                    channel["name"] = channel["name"].get<std::string>() + "_float";
                    channel["comment"] = std::string("guess: a float in order ") +
                                         kOrderNames[order] + ", from the values read";
                    channels.push_back(channel);
                    ++address;
                } else {
                    channels.push_back(Channel(map, address, info.bits ? "BIT" : "WUB"));
                }
            }
        }
    }
    Json file = Json::object();
    file["comment"] = "made by fieldlink probe of station " + std::to_string(report.station) +
                      (report.write && report.write->tried ? "" : "; write_code 16 is not tested");
    file["link"] = fieldlink_tools::LinkToJson(link);
    file["property"] = property;
    file["areas"] = areas;
    file["channels"] = channels;
    return file;
}

Json StationFileJson(const ProbeReport& report, const fieldlink_tools::LinkSettings& link) {
    Json file = Json::object();
    file["comment"] = "made by fieldlink probe of station " + std::to_string(report.station);
    file["station"] = report.station;
    file["link"] = fieldlink_tools::LinkToJson(link);
    fieldlink_sim::StationRules rules;
    for (const auto& map : report.maps) {
        const TableInfo& info = InfoOf(map.table);
        Json entries = Json::array();
        for (const auto& range : map.ranges) {
            Json words = Json::array();
            for (int address = range.first; address <= range.last; ++address) {
                const auto value = map.values.find(address);
                // Words are placed by position from the first address, so an address without a
                // value must still take a slot. A 0 fills it and keeps the later words in place.
                words.push_back(value == map.values.end() ? 0 : value->second);
            }
            Json entry;
            entry["address"] = range.first;
            entry[info.bits ? "bits" : "words"] = words;
            entries.push_back(entry);
        }
        if (!entries.empty()) {
            file[info.station] = entries;
        }
        // Both conditions matter: a map that stopped with exception 1 after some addresses had
        // answered keeps its read function.
        if (map.ranges.empty() && map.refused_function) {
            rules.read_functions.erase(info.read_code);
        }
        for (const auto& hole : map.holes) {
            rules.holes[static_cast<size_t>(map.table)].push_back({hole.first, hole.last});
        }
        // Without a refusal, largest_taken may only reflect the length of the longest range, so no
        // limit is set for the table.
        if (map.smallest_refused > 0) {
            rules.largest[static_cast<size_t>(map.table)] = map.largest_taken;
            rules.silent_beyond = map.refused_silently;
        }
    }
    if (report.write && report.write->tried) {
        // The test covers functions 6 and 16 only. The coil functions 5 and 15 are therefore kept,
        // and the two register functions are added back only if the station took them.
        rules.write_functions = {5, 15};
        if (report.write->single_taken) {
            rules.write_functions.insert(6);
        }
        if (report.write->multiple_taken) {
            rules.write_functions.insert(16);
        }
    }
    const Turnaround& t = report.turnaround;
    rules.reply_delay_ms = static_cast<int>(std::floor(t.min_ms));
    // Delay and jitter together come to about p95. With a minimum of 4.6 ms and a p95 of 9.2 ms
    // the delay is 4 and the jitter 5.
    rules.reply_jitter_ms = static_cast<int>(std::lround(t.p95_ms - std::floor(t.min_ms)));
    // A gap is set only if the search saw both a pause that failed and one that worked. When
    // beyond is set, needed_ms is -1 and no use as a pause.
    if (!report.gap.beyond && report.gap.unanswered_ms >= 0) {
        rules.request_gap_ms = static_cast<int>(std::ceil(report.gap.needed_ms));
    }
    fieldlink_sim::WriteStationRules(rules, file);
    return file;
}

} // namespace fieldlink_probe
