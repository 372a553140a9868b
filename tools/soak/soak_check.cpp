/*
 * Holds what the driver's calls stored and wrote against what the station logged, and prints a
 * verdict. CheckSoak loads the station's entries, makes a Checker for each station's device, then
 * feeds the calls in log order to the Checker of the device they name. Take picks out the entries
 * of the call's own requests, works out which replies came in time, and checks stored values and
 * writes against them. Findings go into one Tally shared by the Checkers, and CheckSoak turns its
 * counters into the summary table and the exit status.
 */
#include "tools/soak/soak_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devicefile/type_names.h"
#include "tools/result_descriptions.h"
#include "tools/sim/random_faults.h"
#include "tools/soak/call_log.h"
#include "tools/soak/frame_reading.h"
#include "tools/soak/reply_log.h"
#include "tools/soak/station_devices.h"

namespace fieldlink_soak {

namespace {

// One cap for the findings of all kinds together; those after the tenth are counted but not
// printed.
constexpr size_t kFindingsShown = 10;
constexpr long kRssNoiseKb = 1024;
// from the station's write to the master's buffer, at most (a pty)
constexpr double kLineMs = 2.0;

struct Tally {
    long calls = 0;
    long transactions = 0;
    std::map<FaultClass, long> faults;
    std::map<int, long> results;
    long wrong = 0;
    long past_two_timeouts = 0;
    long lost = 0;
    long astray = 0;
    long out_of_step = 0;
    long on_lost_line = 0;
    long done_on_lost_line = 0;
    long longest_run = 0;
    // by station: calls, calls done, wrong values, values lost
    std::map<int, std::array<long, 4>> stations;
    std::vector<std::string> findings;

    // The counter comes by reference so that one function serves each kind of finding. It rises
    // even when the text is dropped, so the summary figures stay exact.
    void Finding(long& counter, const std::string& what) {
        ++counter;
        if (findings.size() < kFindingsShown) {
            findings.push_back(what);
        }
    }
};

// Checks the calls of one device. It keeps references to the device and the entries, so both must
// outlive it. Calls have to come in the order they were made, because run_ carries over from one
// call to the next.
class Checker {
public:
    Checker(const fieldlink_tools::DeviceModel& device, const std::vector<Entry>& entries)
        : device_(device), entries_(entries), station_(device.property.station) {
        // probes_ keeps the order of device.channels, because a call names a channel by its index
        // and the probe is looked up with that same index.
        for (size_t i = 0; i < device.channels.size(); ++i) {
            const auto& channel = device.channels[i];
            Probe probe;
            probe.name = device.notes[i].name;
            probe.function =
                static_cast<int>(device.areas[static_cast<size_t>(channel.area)].read_code);
            probe.address = channel.physical_address;
            probe.configured = channel.address;
            const auto& rules = device.areas[static_cast<size_t>(channel.area)].rules;
            probe.kind = rules.empty() ? 0 : static_cast<int>(rules.front().area_kind);
            probe.type = fieldlink_tools::TypeName(channel.data_type);
            probe.text_length = channel.string_length;
            probe.collected = channel.access != OrvaDrivers::kAccessWriteOnly;
            probes_.push_back(probe);
        }
        const auto& property = device.property;
        orders_.word = property.word_format;
        orders_.dword = property.dword_format;
        orders_.real = property.float_format;
        orders_.text_in_order = property.string_order == 1;
        orders_.utf16 = property.string_encoding != 0;
    }

    // Names the first channel whose type cannot be decoded in its area, or gives an empty string
    // when there is none. CheckSoak stops on a name before it takes any call.
    std::string Unsupported() const {
        for (const auto& probe : probes_) {
            if (!Decodable(probe.type, probe.kind)) {
                return probe.name + " (" + probe.type + " in area kind " +
                       std::to_string(probe.kind) + ")";
            }
        }
        return "";
    }

    void Take(const CallRecord& call, Tally& tally) {
        ++tally.calls;
        ++tally.results[call.rc];
        if (call.line_lost) {
            ++tally.on_lost_line;
            if (call.rc == 0) {
                tally.Finding(tally.done_on_lost_line,
                              Where(call) + ": done although the line was away");
            }
        }
        // Set, not added: request numbers run on from call to call, so the last call's number is
        // the total.
        tally.transactions = call.last;
        std::vector<const Entry*> window;
        // first is the last number before the call: with first 12 and last 14 the call owns
        // requests 13 and 14, kept at indexes 12 and 13. When first equals last the window stays
        // empty.
        for (long n = call.first + 1; n <= call.last; ++n) {
            if (n < 1 || n > static_cast<long>(entries_.size()) ||
                !entries_[static_cast<size_t>(n - 1)].known) {
                // Without the entry the call's values and writes cannot be judged, so it is
                // counted once and left unchecked, and run_ keeps its count.
                tally.Finding(tally.out_of_step, Where(call) + ": request " + std::to_string(n) +
                                                     " is not in the station's log");
                return;
            }
            window.push_back(&entries_[static_cast<size_t>(n - 1)]);
        }
        const std::vector<bool> due = Due(call, window);
        // a call on a lost line fails for the line's sake, not a reply's
        const bool clean =
            !call.line_lost && std::all_of(due.begin(), due.end(), [](bool d) { return d; });
        // A failure counts towards the run only when all its replies were due: three such failures
        // make 3, and a success or a call with a bad reply starts again from 0. all_of is true for
        // an empty list, so a failure that sent nothing counts too, unless the line was lost.
        if (!clean) {
            run_ = 0;
        } else if (call.rc != 0) {
            tally.longest_run = std::max(tally.longest_run, ++run_);
        } else {
            run_ = 0;
        }
        // A script names its register directly, so this probe is rebuilt for each call, before
        // ProbeOf can hand it out for channel -1.
        script_probe_ = Probe{"script", 3, call.address, call.address, 9, "WUB", 0, true};
        if (call.kind == CallKind::kCollect) {
            CheckReads(call, window, due, call.stored, call.texts, tally);
            // The empty set of targets means that a collect call may write nothing: a request that
            // sets a register or coil is then astray.
            CheckWrites(call, window, {}, tally);
        } else if (call.kind == CallKind::kWrite) {
            CheckWrites(call, window, Intended(call), tally);
        } else if (call.script_write) {
            const auto word =
                RegistersOf(script_probe_, orders_, static_cast<uint32_t>(call.value)).front();
            CheckWrites(call, window, {{false, call.address, word}}, tally);
        } else {
            std::vector<std::pair<int, double>> stored;
            if (call.read_stored) {
                stored.emplace_back(-1, call.read_value);
            }
            CheckReads(call, window, due, stored, {}, tally);
            CheckWrites(call, window, {}, tally);
        }
    }

private:
    // Which replies of the call were sound and reached the master before its
    // time-out ran out. The master's log says when each request left; an
    // older log without it is reckoned from the earliest moment each request
    // can have gone out: the call's start, then the end of the exchange
    // before it (a whole time-out later when that one gave nothing in time).
    // A loaded machine that delays a reply past the time-out then loses
    // nothing.
    std::vector<bool> Due(const CallRecord& call, const std::vector<const Entry*>& window) const {
        std::vector<bool> due;
        const double timeout = device_.property.timeout;
        // Sent times can be paired with requests only when there is one for each; otherwise the
        // whole call falls back to reckoned times.
        const bool timed = call.sent_ms.size() == window.size();
        double sent_by = call.start_ms;
        for (size_t k = 0; k < window.size(); ++k) {
            const Entry* e = window[k];
            if (timed) {
                sent_by = call.sent_ms[k];
            }
            // The line time is added so that a reply at the very edge is not demanded. With a
            // time-out of 200 and a request sent at 1000, a reply done at 1197 is in time (1199 <
            // 1200), but one done at 1198 is not (1200 < 1200 fails).
            const bool in_time = e->answered && e->fault != FaultClass::kLateBeyond &&
                                 e->at_ms + kLineMs < sent_by + timeout;
            due.push_back(Sound(*e) && in_time);
            // Matters only without sent times. With sent_by 1000 and a time-out of 200, a reply
            // done at 1150 puts the next request at 1148, and a missed one puts it at 1200. An
            // early guess leaves a reply less time, so doubt leans towards not demanding its
            // value.
            sent_by = in_time ? std::max(sent_by, e->at_ms - kLineMs) : sent_by + timeout;
        }
        return due;
    }

    const Probe& ProbeOf(int channel) const {
        return channel < 0 ? script_probe_ : probes_[static_cast<size_t>(channel)];
    }

    static std::string Where(const CallRecord& call) {
        return "call " + std::to_string(call.call) + " (rc " + std::to_string(call.rc) + ")";
    }

    // The station's lines, then when each frame passed the master and the
    // station, in ms from the call's start.
    static std::string Show(const CallRecord& call, const std::vector<const Entry*>& window) {
        std::string text;
        for (const Entry* e : window) {
            text += "\n      " + e->line;
        }
        char part[96];
        for (size_t k = 0; k < window.size(); ++k) {
            const Entry* e = window[k];
            // The number is rebuilt from the position in the window, so the window must start at
            // first + 1 and have no gaps; Take sees to both.
            std::snprintf(part, sizeof part,
                          "\n      request %ld:", call.first + 1 + static_cast<long>(k));
            text += part;
            if (k < call.sent_ms.size()) {
                std::snprintf(part, sizeof part, " sent %+.1f,", call.sent_ms[k] - call.start_ms);
                text += part;
            }
            std::snprintf(part, sizeof part, " read by the station %+.1f",
                          e->got_ms - call.start_ms);
            text += part;
            if (e->out_ms > 0.0) {
                std::snprintf(part, sizeof part, ", answer out %+.1f", e->out_ms - call.start_ms);
                text += part;
            }
            std::snprintf(part, sizeof part, ", done %+.1f", e->at_ms - call.start_ms);
            text += part;
        }
        if (!call.received.empty()) {
            text += "\n      receives:";
            for (const auto& [at, count] : call.received) {
                std::snprintf(part, sizeof part, " %+.1f (%d)", at - call.start_ms, count);
                text += part;
            }
        }
        return text;
    }

    // The exact set of landings a write call should make. A BIT is one coil; other types become
    // registers in address order, so a two-register value at address 100 must land at 100 and 101.
    // The call must name a real channel here, not -1.
    std::set<Landing> Intended(const CallRecord& call) const {
        const Probe& probe = probes_[static_cast<size_t>(call.channel)];
        const auto value = static_cast<long>(call.value);
        if (probe.type == "BIT") {
            return {{true, probe.address, value}};
        }
        std::set<Landing> landings;
        int address = probe.address;
        for (uint16_t word : RegistersOf(probe, orders_, static_cast<uint32_t>(value))) {
            landings.insert({false, address++, word});
        }
        return landings;
    }

    // The value is an earlier try's, from a reply that began to go out two
    // time-outs or more after that try's request had left the master. A
    // master waits that long for a quiet line before it tries again, and no
    // master can tell such a reply from the answer to its next try. Only
    // logs that hold both times can show it.
    // Whether the reply holds the probe's value and it is the one stored.
    bool Holds(const Entry& e, const Probe& probe, double value, const std::string* text) const {
        // The tests below depend on their order: the request must not be empty before its first
        // byte is read, and DecodeRead must fill values before ValueIn uses them. A text is
        // compared only with STR channels and a number only with the others, so a value stored as
        // the wrong kind does not hold.
        ReadValues values;
        double expected = 0.0;
        std::string expected_text;
        // a value of another station is as wrong as one of another register
        return !e.request.empty() && e.request[0] == station_ &&
               DecodeRead(e.request, e.reply, values) &&
               ValueIn(probe, orders_, values, expected, &expected_text) &&
               (text != nullptr ? probe.type == "STR" && expected_text == *text
                                : probe.type != "STR" && SameNumber(expected, value));
    }

    // NaN is unequal to itself, so without the second test a NaN stored correctly would count as
    // wrong. There is no tolerance: a number off in its last digit does not match.
    static bool SameNumber(double a, double b) {
        return a == b || (std::isnan(a) && std::isnan(b));
    }

    bool FromReplyPastTwoTimeouts(const CallRecord& call, const std::vector<const Entry*>& window,
                                  const Probe& probe, double value, const std::string* text) const {
        const double two_timeouts = 2.0 * device_.property.timeout;
        // The last request is left out because CheckStored has already tried it. With a time-out
        // of 200 and a request sent at 1000, the reply must begin at 1400 or later; at 1399 the
        // value stays wrong. Without sent times the loop does not run and the answer is false.
        for (size_t k = 0; k + 1 < window.size() && k < call.sent_ms.size(); ++k) {
            const Entry* e = window[k];
            if (MayStore(*e) && e->out_ms > 0.0 && e->out_ms >= call.sent_ms[k] + two_timeouts &&
                Holds(*e, probe, value, text)) {
                return true;
            }
        }
        return false;
    }

    // Compares both ways: each stored value must be in a reply, then each value of a due reply
    // must have been stored. The stored values go first because they fill stored_channels for the
    // second part.
    void CheckReads(const CallRecord& call, const std::vector<const Entry*>& window,
                    const std::vector<bool>& due, const std::vector<std::pair<int, double>>& stored,
                    const std::vector<std::pair<int, std::string>>& texts, Tally& tally) const {
        std::set<int> stored_channels;
        for (const auto& [channel, value] : stored) {
            stored_channels.insert(channel);
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.17g", value);
            CheckStored(call, window, ProbeOf(channel), value, nullptr, shown, tally);
        }
        for (const auto& [channel, text] : texts) {
            stored_channels.insert(channel);
            CheckStored(call, window, ProbeOf(channel), 0.0, &text, "\"" + text + "\"", tally);
        }
        for (size_t k = 0; k < window.size(); ++k) {
            const Entry* e = window[k];
            ReadValues values;
            if (!due[k] || !DecodeRead(e->request, e->reply, values)) {
                continue;
            }
            // Starts at -1 so that the script's register goes through the same test; ours then
            // keeps -1 for script calls and the device's channels for collect calls.
            for (int channel = -1; channel < static_cast<int>(probes_.size()); ++channel) {
                double expected = 0.0;
                std::string text;
                const bool ours =
                    channel < 0 ? call.kind == CallKind::kScript : call.kind == CallKind::kCollect;
                // A write-only channel is not expected in the database, and one outside this reply
                // fails ValueIn. A value missing after two due replies is counted twice.
                if (ours && ProbeOf(channel).collected &&
                    ValueIn(ProbeOf(channel), orders_, values, expected, &text) &&
                    stored_channels.count(channel) == 0) {
                    tally.Finding(tally.lost, Where(call) + ": " + ProbeOf(channel).name +
                                                  " not stored from a good reply" +
                                                  Show(call, window));
                }
            }
        }
    }

    // A call ends with the exchange that succeeded: the values are its last
    // request's; an earlier try's reply taken by a retry is as wrong as
    // another block's.
    void CheckStored(const CallRecord& call, const std::vector<const Entry*>& window,
                     const Probe& probe, double value, const std::string* text,
                     const std::string& shown, Tally& tally) const {
        // MayStore is enough here, not Sound: a late or noisy reply need not be stored, but
        // storing its value is no error. A value from a call that sent no request has no last
        // entry and ends up as wrong.
        const Entry* last = window.empty() ? nullptr : window.back();
        if (last != nullptr && MayStore(*last) && Holds(*last, probe, value, text)) {
            return;
        }
        if (FromReplyPastTwoTimeouts(call, window, probe, value, text)) {
            tally.Finding(tally.past_two_timeouts,
                          Where(call) + ": " + probe.name + " = " + shown +
                              " is from an earlier try's reply that came two time-outs or "
                              "more after its request" +
                              Show(call, window));
        } else {
            tally.Finding(tally.wrong, Where(call) + ": " + probe.name + " = " + shown +
                                           " is not in the reply to the call's last request" +
                                           Show(call, window));
        }
    }

    // Two rules: each landing of each request must be an intended one, even if the call failed,
    // and a call that reports success must have sent the whole set in one request.
    void CheckWrites(const CallRecord& call, const std::vector<const Entry*>& window,
                     const std::set<Landing>& intended, Tally& tally) const {
        bool landed = false;
        for (const Entry* e : window) {
            const std::vector<Landing> landings = LandingsOf(e->request);
            if (landings.empty()) {
                continue;
            }
            std::set<Landing> all(landings.begin(), landings.end());
            bool on_target = true;
            for (const Landing& landing : landings) {
                on_target = on_target && intended.count(landing) != 0;
            }
            if (!on_target) {
                tally.Finding(tally.astray,
                              Where(call) + ": a write off its target" + Show(call, window));
            }
            // For an intended pair 100 and 101, a request that sets only 100 is on target but not
            // whole, and two requests with one register each do not add up. Sets are compared, so
            // the order of the landings does not matter.
            landed = landed || all == intended;
        }
        if (!intended.empty() && call.rc == 0 && !landed) {
            tally.Finding(tally.astray, Where(call) + ": write reported done, never sent whole" +
                                            Show(call, window));
        }
    }

    const fieldlink_tools::DeviceModel& device_;
    const std::vector<Entry>& entries_;
    int station_;
    std::vector<Probe> probes_;
    Probe script_probe_;
    Orders orders_;
    long run_ = 0; // failed calls in a row although their replies were good
};

void Row(std::FILE* out, const std::string& label, const std::string& value) {
    std::fprintf(out, "  %-52s %s\n", label.c_str(), value.c_str());
}

} // namespace

int CheckSoak(const fieldlink_tools::DeviceModel& device, const SoakRun& run, std::FILE* out) {
    std::vector<Entry> entries;
    std::map<FaultClass, long> drawn;
    std::string error;
    if (!ReadEntries(run.dir + "/replies.jsonl", entries, drawn, error)) {
        std::fprintf(out, "soak: %s\n", error.c_str());
        return 1;
    }
    const auto devices = StationDevices(device, run.stations);
    std::vector<std::unique_ptr<Checker>> checkers;
    for (const auto& one : devices) {
        // The position in checkers is the device number the calls use. Each Checker refers to its
        // element of devices, which therefore has to stay in place until the end.
        checkers.push_back(std::make_unique<Checker>(one, entries));
        const std::string unsupported = checkers.back()->Unsupported();
        if (!unsupported.empty()) {
            std::fprintf(out, "soak: the checker cannot read %s\n", unsupported.c_str());
            return 1;
        }
    }
    Tally tally;
    std::ifstream calls(run.dir + "/calls.jsonl");
    std::string text;
    while (std::getline(calls, text)) {
        CallRecord call;
        if (!ReadCall(text, call, error)) {
            std::fprintf(out, "soak: calls.jsonl: %s\n", error.c_str());
            return 1;
        }
        if (call.device < 0 || call.device >= static_cast<int>(checkers.size())) {
            std::fprintf(out, "soak: call %ld names device %d of %zu\n", call.call, call.device,
                         checkers.size());
            return 1;
        }
        // Take only raises the shared totals, so the station's part is the difference: if wrong
        // was 3 before and is 5 after, 2 go to this station.
        const long wrong = tally.wrong;
        const long lost = tally.lost;
        checkers[static_cast<size_t>(call.device)]->Take(call, tally);
        auto& figures = tally.stations[devices[static_cast<size_t>(call.device)].property.station];
        figures[0] += 1;
        figures[1] += call.rc == 0 ? 1 : 0;
        figures[2] += tally.wrong - wrong;
        figures[3] += tally.lost - lost;
    }
    for (const std::string& finding : tally.findings) {
        std::fprintf(out, "finding: %s\n", finding.c_str());
    }
    const ProcessFigures& start = run.loop.start;
    const ProcessFigures& end = run.loop.end;
    // Memory may grow by the margin: from 20000 kB, 21024 passes and 21025 fails. Descriptors have
    // no margin, and fewer at the end count as a change too.
    const bool grew = end.rss_kb > start.rss_kb + kRssNoiseKb || end.fds != start.fds;
    std::fprintf(out, "soak: %.1f min, fault rate %.2f, seed %llu, %d station%s (logs in %s)\n",
                 run.minutes, run.fault_rate, run.seed, run.stations, run.stations == 1 ? "" : "s",
                 run.dir.c_str());
    Row(out, "driver calls", std::to_string(tally.calls));
    Row(out, "transactions (requests sent)", std::to_string(tally.transactions));
    long faults = 0;
    for (const auto& entry : drawn) {
        faults += entry.second;
    }
    Row(out, "faults injected", std::to_string(faults));
    // drawn has no key for a class that did not come up, and at() would throw on it, so the key is
    // looked for first and such a class prints 0.
    for (int i = 1; i < fieldlink_sim::kFaultClassCount; ++i) {
        const auto fault = static_cast<FaultClass>(i);
        Row(out, std::string("  ") + fieldlink_sim::FaultClassName(fault),
            std::to_string(drawn.count(fault) != 0 ? drawn.at(fault) : 0));
    }
    Row(out, "result codes", "");
    for (const auto& [code, count] : tally.results) {
        Row(out, "  " + fieldlink_tools::DescribeResult(code), std::to_string(count));
    }
    Row(out, "wrong values stored (must be 0)", std::to_string(tally.wrong));
    Row(out, "late replies past two time-outs taken by a retry (no master can tell)",
        std::to_string(tally.past_two_timeouts));
    Row(out, "values lost (must be 0)", std::to_string(tally.lost));
    if (tally.stations.size() > 1) {
        for (const auto& [station, figures] : tally.stations) {
            Row(out, "station " + std::to_string(station) + ": calls / done / wrong / lost",
                std::to_string(figures[0]) + " / " + std::to_string(figures[1]) + " / " +
                    std::to_string(figures[2]) + " / " + std::to_string(figures[3]));
        }
    }
    Row(out, "writes off target (must be 0)", std::to_string(tally.astray));
    Row(out, "requests missing from the station's log (must be 0)",
        std::to_string(tally.out_of_step));
    Row(out, "line taken away and back / calls meanwhile",
        std::to_string(run.loop.line_losses) + " / " + std::to_string(tally.on_lost_line));
    Row(out, "calls done although the line was away (must be 0)",
        std::to_string(tally.done_on_lost_line));
    Row(out, "longest run of failed calls after a fault ended", std::to_string(tally.longest_run));
    Row(out, "RSS start / end (kB)",
        std::to_string(start.rss_kb) + " / " + std::to_string(end.rss_kb));
    Row(out, "open file descriptors start / end",
        std::to_string(start.fds) + " / " + std::to_string(end.fds));
    // Only these five counters and the growth decide. Replies past two time-outs and the longest
    // run are printed but do not fail the run, nor do failed calls in themselves.
    const bool failed =
        tally.wrong + tally.lost + tally.astray + tally.out_of_step + tally.done_on_lost_line > 0 ||
        grew;
    std::fprintf(out, "soak: %s\n", failed ? "FAILED" : "passed");
    return failed ? 1 : 0;
}

} // namespace fieldlink_soak
