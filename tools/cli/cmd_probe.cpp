/*
 * Learns how a station behaves by asking it, and turns the answers into a printed report and, if
 * wanted, a device file and a station file. Probe checks the options, opens the plug-in and the
 * line, then fills one ProbeReport step by step through one ProbeLink. The order matters: Contact
 * sets the time-out and pause that later requests run with, the maps give the later steps their
 * addresses, and LookAgain reads in blocks sized by map.largest_taken. Once Ctrl-C is seen the
 * remaining reads of the maps are skipped, and the report is still printed with what was found.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tools/cli/cli_common.h"
#include "tools/cli/probe_link.h"
#include "tools/cli/progress_bar.h"
#include "tools/devicefile/device_file.h"
#include "tools/probe/largest_search.h"
#include "tools/probe/map_search.h"
#include "tools/probe/probe_outputs.h"

namespace fieldlink_cli {

namespace {

using fieldlink_probe::Answer;
using fieldlink_probe::InfoOf;

// An upper limit, not a promise: reads without values are left out of the times, and Ctrl-C ends
// the loop early.
constexpr int kTurnaroundReads = 20;
// Rest before a request that must not meet a station still busy with the last.
constexpr double kRestMs = fieldlink_probe::kLongestGapMs + 50;
// Floor for the time-out derived from the first reply, so that one very quick answer does not make
// slower ones look like silence. A smaller --timeout still wins over it.
constexpr int kShortestWorkingTimeoutMs = 250;

// The initial values double as the defaults shown in the help, through capture_default_str in
// AddProbeCommand.
struct ProbeOptions {
    LineOptions line;
    int station = 1;
    int timeout_ms = 500;
    std::string plugin;
    std::vector<std::string> tables{"holding"};
    int from = 0;
    int to = 9999;
    // Optional because 0 is a valid register address: absent means that no write is made at all.
    std::optional<int> write_test;
    std::string save;
    std::string clone;
    bool force = false;
};

// The steps the progress bar counts, a hundredth each.
class Steps {
public:
    // With one table there are 5 steps, so the bar runs to 500; step 2 at share 0.5 is shown as
    // 250.
    Steps(long total) : bar_(total * 100) {}
    void Show(int step, double share, const std::string& label) {
        bar_.Show(step * 100L + static_cast<long>(share * 100), label);
    }
    ProgressBar& bar() { return bar_; }

private:
    ProgressBar bar_;
};

// Runs before the plug-in is loaded or the line opened, so a bad option costs no traffic. It
// appends the table numbers in the order given; the first of them is the one used for the first
// contact.
bool CheckOptions(const ProbeOptions& options, std::vector<int>& tables, std::string& error) {
    for (const auto& name : options.tables) {
        const int table = fieldlink_probe::TableNamed(name);
        if (table < 0) {
            error = "--table " + name + " is not holding, input, coils or discrete";
            return false;
        }
        tables.push_back(table);
    }
    for (const auto* path : {&options.save, &options.clone}) {
        // Asked now, because finding the file in the way after a long probe would come too late.
        // WriteJson hands the same force flag on when the file is written.
        if (!path->empty() && !options.force && access(path->c_str(), F_OK) == 0) {
            error = *path + " exists: --force replaces it";
            return false;
        }
    }
    // Equal ends are allowed and map a single address.
    if (options.from > options.to) {
        error = "--from " + std::to_string(options.from) + " is past --to " +
                std::to_string(options.to);
        return false;
    }
    return true;
}

std::string Outcome(int rc) {
    const Answer answer = ProbeLink::AnswerOf(rc);
    return rc == 0 ? "taken" : "refused: " + fieldlink_probe::DescribeAnswer(answer);
}

// Writes back the value just read, once with each function, and records both outcomes. Without a
// value from the read there is nothing harmless to write, so the report then says why the test was
// not tried.
void TestWrites(ProbeLink& link, int address, fieldlink_probe::ProbeReport& report) {
    fieldlink_probe::WriteTest test;
    test.address = address;
    const Answer now = link.Read(fieldlink_probe::kHolding, address, 1);
    if (now.kind != Answer::kValues) {
        test.single = test.multiple =
            "not tried (reading it gave " + fieldlink_probe::DescribeAnswer(now) + ")";
        report.write = test;
        return;
    }
    test.value = now.values.at(0);
    test.tried = true;
    std::string error;
    // Both writes carry the value of the one read above. The register is not read again in
    // between, so a change the station makes meanwhile is overwritten.
    const int single = link.WriteRegister(address, 6, test.value, error);
    const int multiple = link.WriteRegister(address, 16, test.value, error);
    // The report's words come from the return codes; the text left in error is not used.
    test.single = Outcome(single);
    test.multiple = Outcome(multiple);
    test.single_taken = single == 0;
    test.multiple_taken = multiple == 0;
    report.write = test;
}

// The rest the station needs after a reply, by reads of one address.
void FindGap(ProbeLink& link, int table, int address, fieldlink_probe::ProbeReport& report,
             Steps& steps) {
    // Counts the trials over the whole search. AskedTwice may run a trial two times for one pause,
    // hence the factor 2 in the share shown.
    int tries = 0;
    report.gap = fieldlink_probe::FindGap(fieldlink_probe::AskedTwice([&](double asked) {
        steps.Show(0, tries++ / (2.0 * fieldlink_probe::kMostGapTrials), "inter-frame gap");
        fieldlink_probe::GapTrial trial;
        // Each trial starts rested, so that a station still busy from the trial before does not
        // spoil this one. The read that follows supplies the reply from which the pause under test
        // is counted; if it stays silent, the trial goes back with its initial values.
        link.set_pause_ms(kRestMs);
        if (link.Read(table, address, 1).kind == Answer::kSilence) {
            return trial;
        }
        trial.answered = link.ReadAfter(table, address, asked).kind != Answer::kSilence;
        // The pause the link reports for that request is recorded, not the one asked for, as the
        // two may differ.
        trial.pause_ms = link.last_pause_ms();
        return trial;
    }));
    // The trials leave kRestMs set, so the working pause has to be put in place before any later
    // step reads.
    link.set_pause_ms(fieldlink_probe::WorkingPauseMs(report.gap));
}

// The first contact, and the rest the station needs after a reply. An
// exception reply ends only a frame gap after its last byte, so a gap
// measured with it is short by as much: `values` is false then.
bool Contact(ProbeLink& link, int table, int address, const ProbeOptions& options,
             fieldlink_probe::ProbeReport& report, Steps& steps, bool& values) {
    // Nothing is known of the station's timing yet, so the first request uses the long rest.
    link.set_pause_ms(kRestMs);
    const Answer first = link.Read(table, address, 1);
    // An exception reply passes as contact: it proves that the station is there, even if this
    // address is a hole.
    if (first.kind == Answer::kSilence || first.kind == Answer::kFailed) {
        steps.bar().Clear();
        Complain("no reply from station " + std::to_string(options.station) + " at " + report.link +
                 " to " + InfoOf(table).option + " " + std::to_string(address) +
                 ": check the address, rate, parity and wiring (fieldlink scan finds stations)");
        return false;
    }
    const double contact_ms = link.last_reply_ms();
    // Five times the first reply, kept between the floor and --timeout. With the default of 500, a
    // reply in 20 ms gives 100, raised to 250; one in 80 ms gives 400; one in 150 ms gives 750,
    // cut to 500.
    link.set_timeout_ms(std::min(
        options.timeout_ms, std::max(kShortestWorkingTimeoutMs, static_cast<int>(5 * contact_ms))));
    values = first.kind == Answer::kValues;
    FindGap(link, table, address, report, steps);
    // FindGap has just set the pause from exception replies, so the missing frame gap is added on
    // top of it.
    if (!values) {
        link.set_pause_ms(link.pause_ms() + options.line.frame_gap_ms);
    }
    return true;
}

void MeasureTurnaround(ProbeLink& link, fieldlink_probe::ProbeReport& report, Steps& steps,
                       int step) {
    // a register if there is one: bits may be served faster than registers
    const fieldlink_probe::TableMap* chosen = nullptr;
    // The first table with a range is taken, and gives way only when it holds bits and a later one
    // holds registers. With coils, holding and input all answering, holding is chosen.
    for (const auto& map : report.maps) {
        if (!map.ranges.empty() &&
            (chosen == nullptr || (InfoOf(chosen->table).bits && !InfoOf(map.table).bits))) {
            chosen = &map;
        }
    }
    // No table answered with values, so the turnaround fields of the report stay as they were.
    if (chosen == nullptr) {
        return;
    }
    const int table = chosen->table;
    report.turnaround_table = table;
    report.turnaround_address = chosen->ranges.front().first;
    std::vector<double> times;
    for (int i = 0; i < kTurnaroundReads && !Interrupted(); ++i) {
        steps.Show(step, i / static_cast<double>(kTurnaroundReads), "turnaround");
        // Exceptions, silence and replies without a measured time are dropped, so times may hold
        // fewer entries than reads made, or none.
        if (link.Read(table, report.turnaround_address, 1).kind == Answer::kValues &&
            link.last_reply_ms() >= 0) {
            times.push_back(link.last_reply_ms());
        }
    }
    report.turnaround = fieldlink_probe::Summarize(times);
}

// A second read of every range: which values are live.
void LookAgain(ProbeLink& link, fieldlink_probe::ProbeReport& report, Steps& steps, int step) {
    for (const auto& map : report.maps) {
        fieldlink_probe::Values second;
        // At least 1, as a block of 0 would never move the loop below forward.
        const int block = std::max(map.largest_taken, 1);
        for (const auto& range : map.ranges) {
            for (int first = range.first; first <= range.last && !Interrupted(); first += block) {
                steps.Show(step, (first - map.asked.first) / static_cast<double>(map.asked.size()),
                           std::string("values of ") + InfoOf(map.table).option);
                // The last block is cut to the end of the range: 100 to 399 in blocks of 125 is
                // read as 125 from 100, 125 from 225 and 50 from 350.
                const int count = std::min(block, range.last - first + 1);
                const Answer answer = link.Read(map.table, first, count);
                // A read that brought no values adds nothing, so its addresses are missing from
                // the second look instead of counting as changed to 0.
                for (size_t i = 0; i < answer.values.size(); ++i) {
                    second[first + static_cast<int>(i)] = answer.values[i];
                }
            }
        }
        report.looks[map.table] =
            fieldlink_probe::LookAtValues(map.values, second, !InfoOf(map.table).bits);
    }
}

bool WriteJson(const std::string& path, const fieldlink_tools::Json& json, bool force) {
    const std::string text = json.dump(2) + "\n";
    std::string error;
    if (!fieldlink_tools::WriteFileBytes(path, fieldlink_tools::Bytes(text.begin(), text.end()),
                                         force, error)) {
        Complain(error);
        return false;
    }
    return true;
}

int Probe(const ProbeOptions& options) {
    std::vector<int> tables;
    std::string error;
    if (!CheckOptions(options, tables, error)) {
        Complain(error);
        return kExitUsage;
    }
    fieldlink_tools::PluginLibrary plugin;
    // There is no device file here: an empty model takes its place, and the line settings come
    // from the options.
    fieldlink_tools::DeviceModel no_file;
    OpenLine line;
    if (!OpenPlugin(options.plugin, plugin) || !OpenSerial(options.line, no_file, line)) {
        return kExitUsage;
    }
    fieldlink_probe::ProbeReport report;
    report.station = options.station;
    report.link = fieldlink_tools::Describe(line.link);
    ProbeLink link(plugin, line, options.station);
    link.set_timeout_ms(options.timeout_ms);
    CatchInterrupts();
    const auto start = std::chrono::steady_clock::now();
    // Step 0 is contact and gap, then one step per table, then turnaround, largest request, and a
    // last one shared by the write test and the second look.
    const int steps_total = static_cast<int>(tables.size()) + 4;
    Steps steps(steps_total);
    bool contact_values = false;
    if (!Contact(link, tables[0], options.from, options, report, steps, contact_values)) {
        return kExitDriverFailed;
    }
    // After Ctrl-C this hands back an empty Answer without using the line, so the searches that
    // call it cause no more traffic.
    const fieldlink_probe::ReadFn read = [&](int table, int first, int count) {
        return Interrupted() ? Answer{} : link.Read(table, first, count);
    };
    for (size_t t = 0; t < tables.size(); ++t) {
        // Counting both ends keeps the divisor at 1 or more, even when --from equals --to.
        const double span = options.to - options.from + 1;
        report.maps.push_back(fieldlink_probe::MapTable(
            tables[t], options.from, options.to, read,
            [&](const fieldlink_probe::TableMap& map, int cursor) {
                steps.Show(static_cast<int>(t) + 1, (cursor - options.from) / span,
                           std::string("map of ") + InfoOf(map.table).option + " at " +
                               std::to_string(cursor) + ", " + std::to_string(map.requests) +
                               " requests");
            }));
    }
    const int after_maps = static_cast<int>(tables.size()) + 1;
    MeasureTurnaround(link, report, steps, after_maps);
    // Contact met an exception, so its gap was only an estimate. Now an address with values is
    // known, and measuring there replaces both the gap and the pause.
    if (!contact_values && report.turnaround.replies > 0) {
        FindGap(link, report.turnaround_table, report.turnaround_address, report, steps);
    }
    for (auto& map : report.maps) {
        steps.Show(after_maps + 1, 0,
                   std::string("largest request of ") + InfoOf(map.table).option);
        fieldlink_probe::FindLargest(map, read);
    }
    if (options.write_test) {
        steps.Show(after_maps + 2, 0, "write test");
        TestWrites(link, *options.write_test, report);
    }
    // Comes last, which puts as much time as possible between the two reads of a value.
    LookAgain(link, report, steps, after_maps + 2);
    steps.bar().Clear();
    report.requests = link.requests();
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Printed before the files are written, so a file that cannot be written does not cost the
    // user the report.
    std::printf("%s", fieldlink_probe::ReportText(report).c_str());
    std::fflush(stdout);
    // If the --save file fails, --clone is not attempted.
    if ((!options.save.empty() &&
         !WriteJson(options.save, fieldlink_probe::DeviceFileJson(report, line.link),
                    options.force)) ||
        (!options.clone.empty() &&
         !WriteJson(options.clone, fieldlink_probe::StationFileJson(report, line.link),
                    options.force))) {
        return kExitUsage;
    }
    if (Interrupted()) {
        Complain("interrupted: the report holds what was found until then");
        return kExitDriverFailed;
    }
    return kExitDone;
}

} // namespace

// The option fields are filled when the app parses, after this function has returned. The
// callback's copy of the shared pointer keeps them alive until then; exit_code is held by
// reference and must outlive the parse.
void AddProbeCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ProbeOptions>();
    CLI::App* command = app.add_subcommand(
        "probe", "Learn a station's timing, map, limits and write functions from the station.");
    AddLineOptions(*command, options->line);
    command->add_option("--station", options->station, "station address")
        ->check(InRange(1, 247, "a station address"))
        ->capture_default_str();
    command->add_option("--timeout", options->timeout_ms, "longest wait for a reply in ms")
        ->check(InRange(1, 65535, "a time-out in ms"))
        ->capture_default_str();
    command->add_option("--table", options->tables, "tables to map: holding,input,coils,discrete")
        ->delimiter(',')
        ->capture_default_str();
    command->add_option("--from", options->from, "first address to map")
        ->check(InRange(0, 65535, "an address"))
        ->capture_default_str();
    command->add_option("--to", options->to, "last address to map")
        ->check(InRange(0, 65535, "an address"))
        ->capture_default_str();
    command
        ->add_option("--write-test", options->write_test,
                     "a holding register that may be written: its own value is written "
                     "back with function 6, then with function 16")
        ->check(InRange(0, 65535, "a register address"));
    command->add_option("--save", options->save,
                        "write a device file for plan and run from what was learnt");
    command->add_option("--clone", options->clone,
                        "write a station file with which fieldlink sim answers as this station");
    command->add_flag("--force", options->force, "replace the files of --save and --clone");
    AddPluginOption(*command, options->plugin);
    command->footer(
        "Every request is a read (or, with --write-test, a write) through the plug-in, shown "
        "with --trace; a progress bar on stderr (on a terminal) shows the step.\n"
        "  1. turnaround: 20 reads of one register that answers: min, median, p95 and max "
        "reply time, and a time-out of 3 x p95 (at least 100 ms); the inter-frame gap, the "
        "shortest pause after a reply at which the next request is still answered (from the "
        "end of the reply to the end of the request, its own time on the wire included; the "
        "device file keeps it as reply_delay).\n"
        "  2. map: per table, the ranges that answer and the holes (exception 2) from --from "
        "to --to, by bisection: one request per range, split where it is refused.\n"
        "  3. largest request: by bisection up to 125 registers or 2000 bits: max_block.\n"
        "  4. write functions: only with --write-test.\n"
        "  5. values: live or constant between two reads, pairs that make a plausible 32-bit "
        "integer or float in one of the four orders, printable text, and the same value one "
        "register on (an address base of 1 instead of 0).\n\n"
        "Nothing is written without --write-test. With it, the one register named is read and "
        "its own value written back, with function 6 and then with function 16; a register "
        "whose value moves may lose a change made in between.\n\n"
        "Example:\n"
        "  fieldlink probe --port /dev/ttyUSB0 --station 7 --from 0 --to 9999 --save meter.json "
        "--clone meter-station.json\n\n"
        "Exit status: 0 when the probe ran, 1 when the station did not answer or Ctrl-C "
        "stopped it, 2 for bad options.");
    command->callback([options, &exit_code] { exit_code = Probe(*options); });
}

} // namespace fieldlink_cli
