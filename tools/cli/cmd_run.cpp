#include <cmath>
#include <cstdio>
#include <string>

#include "tools/channel_values.h"
#include "tools/cli/bus_session.h"
#include "tools/cli/cli_session.h"
#include "tools/json_text.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::ChannelFreshness;

struct RunOptions {
    std::vector<std::string> devices;
    // Handed on to RunBus() only; the path for a single device does not consult it.
    OfflineRule offline;
    SessionOptions session;
    // 0 means until interrupted, which is also how PollCycles() reads it.
    int cycles = 0;
    int interval_ms = 1000;
    bool json = false;
    bool csv = false;
};

// How a cycle ended: what its line is made from, now or later.
struct CycleEnd {
    int number = 0;
    fieldlink_tools::HostSession::Cycle stats;
    long requests = 0;
    long freshness_cycle = 0; // the freshness's count at the end of the cycle
};

// One JSON line per cycle, written into `line` (kept from cycle to cycle, so
// its room is made once): the same keys and layout as a document's dump.
void AppendCycleJson(std::string& line, const CycleEnd& end, const DeviceSession& started,
                     const ChannelFreshness& freshness,
                     fieldlink_tools::ChannelValuesWriter& values) {
    using fieldlink_tools::AppendJsonInteger;
    line += "{\"time\":\"";
    fieldlink_tools::AppendIsoTimeNow(line);
    line += '"';
    line += ",\"cycle\":";
    AppendJsonInteger(line, end.number);
    line += ",\"requests\":";
    AppendJsonInteger(line, end.requests);
    line += ",\"errors\":";
    fieldlink_tools::AppendCountsJson(line, end.stats.errors);
    line += end.stats.line_down ? ",\"line\":\"down\"" : ",\"line\":\"up\"";
    // to the microsecond: a cycle on a fast line is shorter than 0.1 ms
    line += ",\"cycle_ms\":";
    fieldlink_tools::AppendJsonDouble(line, std::round(end.stats.milliseconds * 1000.0) / 1000.0);
    line += ",\"values\":";
    values.Append(line, started.session.database(), freshness, end.freshness_cycle,
                  ChannelFreshness::Clock::now());
    line += "}\n";
}

// run's JSON or CSV lines. Polling flat out, a clean cycle's line is made
// and written once the next request is out, while its reply is on the
// way: made at the end of the cycle, it would hold that request up. The
// driver stores nothing before the reply, so the line shows what the cycle
// left; its time and ages are those of the moment it is made. Any other
// line is made at once, and one left when polling stops is made then.
class CycleLines {
public:
    CycleLines(const RunOptions& options, const DeviceSession& started,
               const ChannelFreshness& freshness)
        : options_(options), started_(started), freshness_(freshness), values_(started.device) {}

    void Show(const CycleEnd& end) {
        WritePending(); // the last line, when no request went out since
        pending_ = end;
        waiting_ = true;
        const bool last = options_.cycles > 0 && end.number == options_.cycles;
        if (options_.interval_ms > 0 || last || !end.stats.errors.empty() || end.stats.line_down ||
            options_.session.line.trace) {
            WritePending();
        }
    }

    void WritePending() {
        if (!waiting_) {
            return;
        }
        waiting_ = false;
        text_.clear();
        if (options_.csv) {
            stamp_.clear();
            fieldlink_tools::AppendIsoTimeNow(stamp_);
            AppendCsvRow(text_, stamp_, started_.device, started_.session.database(), freshness_,
                         pending_.freshness_cycle);
            text_ += '\n';
        } else {
            AppendCycleJson(text_, pending_, started_, freshness_, values_);
        }
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        std::fflush(stdout);
    }

private:
    const RunOptions& options_;
    const DeviceSession& started_;
    const ChannelFreshness& freshness_;
    fieldlink_tools::ChannelValuesWriter values_;
    std::string text_;  // its room is made on the first cycle
    std::string stamp_; // a CSV row's time
    CycleEnd pending_;
    bool waiting_ = false; // pending_ has no line yet
};

void PrintTable(int cycle, const fieldlink_tools::HostSession::Cycle& stats, long requests,
                const DeviceSession& started, const ChannelFreshness& freshness) {
    int failed = 0;
    for (const auto& entry : stats.errors) {
        failed += entry.second;
    }
    if (stats.line_down) {
        std::printf("cycle %d: line down, no requests\n", cycle);
    } else {
        std::printf("cycle %d: %ld requests, %d errors, %.1f ms\n", cycle, requests, failed,
                    stats.milliseconds);
    }
    for (const auto& [code, count] : stats.errors) {
        std::printf("  %d x %s\n", count, fieldlink_tools::DescribeResult(code).c_str());
    }
    PrintChannelTable(started.device, started.session.database(), freshness, stdout);
    std::fflush(stdout);
}

int Run(const RunOptions& options) {
    if (options.json || options.csv) {
        // room for a whole line of many channels: one write per cycle
        static char room[1 << 17];
        std::setvbuf(stdout, room, _IOFBF, sizeof room);
    }
    DeviceSession started;
    if (options.devices.size() > 1) {
        BusSession bus;
        const int status = bus.Start(options.devices, options.session, "run");
        return status != kExitDone ? status
                                   : RunBus(bus, {options.cycles, options.interval_ms, options.json,
                                                  options.csv, options.offline});
    }
    const int status = started.Start(options.devices.front(), options.session, "run");
    if (status != kExitDone) {
        return status;
    }
    std::string error;
    if (!started.session.PlanCycle(started.line.link, error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    ChannelFreshness freshness(started.device.channels.size());
    if (options.csv) {
        std::printf("%s\n", CsvHeader(started.device).c_str());
    }
    CycleLines lines(options, started, freshness);
    started.line.monitor->SetAfterSend([&lines] { lines.WritePending(); });
    const int result =
        PollCycles(started, freshness, options.cycles, options.interval_ms,
                   [&](int number, const fieldlink_tools::HostSession::Cycle& stats) {
                       const long requests = started.line.monitor->requests();
                       if (options.json || options.csv) {
                           lines.Show({number, stats, requests, freshness.cycle()});
                       } else {
                           PrintTable(number, stats, requests, started, freshness);
                       }
                       if (stats.AllSilent()) {
                           Complain(started.SilenceHint());
                       }
                   });
    started.line.monitor->SetAfterSend({});
    lines.WritePending(); // stopped by Ctrl-C after a clean cycle
    return result;
}

} // namespace

void AddRunCommand(CLI::App& app, int& exit_code) {
    // Held by the callback too, because the parser fills these fields after this function has
    // returned.
    auto options = std::make_shared<RunOptions>();
    CLI::App* command = app.add_subcommand(
        "run", "Poll the station and print every channel's value after each cycle.");
    const std::string command_about =
        "Poll the station as the host does: load the plug-in, hand it the device's "
        "configuration, the serial line and every channel as referenced, and call the "
        "collection operation in a loop. One call reads one block of registers; a cycle is one "
        "call per planned block (see 'fieldlink plan'). After each cycle the tool prints the "
        "requests sent, the failed calls by result code, the time the cycle took and a table of "
        "channel values with their age: 'fresh' when this cycle read the channel, 'stale N "
        "cycles, T ms' since its last good read otherwise, '-' for a channel never read. "
        "--json prints one object per cycle with a time stamp and, per channel, fresh, "
        "age_cycles and age_ms; --csv one row per cycle (time stamp, then one column per "
        "channel, empty for a value not read this cycle).";
    // Takes one or more paths. A path that does not exist is refused while parsing, before a
    // plug-in or port is touched.
    command
        ->add_option("device", options->devices,
                     "device file (JSON); several are polled in turn on one line, one driver "
                     "each, and every output names its device")
        ->required()
        ->check(CLI::ExistingFile);
    AddSessionOptions(*command, options->session);
    AddOfflineOptions(*command, options->offline);
    // The upper bound is the largest 32-bit int, so a value that passes fits the field.
    command->add_option("--cycles", options->cycles, "stop after N cycles (0: until Ctrl-C)")
        ->capture_default_str()
        ->check(InRange(0, 2147483647, "a number of cycles"));
    // Up to one day (86400000 ms).
    command->add_option("--interval", options->interval_ms, "pause between cycles in ms")
        ->capture_default_str()
        ->check(InRange(0, 86400000, "a pause in ms"));
    CLI::Option* json = command->add_flag("--json", options->json,
                                          "one JSON object per cycle instead of the table");
    command->add_flag("--csv", options->csv, "one CSV row per cycle instead of the table")
        ->excludes(json);
    command->footer(command_about + "\n\n" +
                    "Example:\n  fieldlink run pump.json --port /dev/ttyUSB0 --baud 19200 "
                    "--parity even --cycles 5\n\nExit status: 0 when every call succeeded, 1 "
                    "when one failed, 2 for bad options or files.");
    command->callback([options, &exit_code] { exit_code = Run(*options); });
}

} // namespace fieldlink_cli
