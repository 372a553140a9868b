#include <cmath>

#include "tools/channel_values.h"
#include "tools/cli/bus_session.h"
#include "tools/cli/cli_session.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::ChannelFreshness;

struct RunOptions {
    std::vector<std::string> devices;
    OfflineRule offline;
    SessionOptions session;
    int cycles = 0;
    int interval_ms = 1000;
    bool json = false;
    bool csv = false;
};

void PrintCycle(int cycle, const fieldlink_tools::HostSession::Cycle& stats, long requests,
                const RunOptions& options, const DeviceSession& started,
                const ChannelFreshness& freshness, fieldlink_tools::Json& line) {
    const auto& device = started.device;
    const auto& database = started.session.database();
    if (options.csv) {
        std::printf("%s\n",
                    CsvRow(fieldlink_tools::IsoTimeNow(), device, database, freshness).c_str());
    } else if (options.json) {
        line["time"] = fieldlink_tools::IsoTimeNow();
        line["cycle"] = cycle;
        line["requests"] = requests;
        fieldlink_tools::Json errors = fieldlink_tools::Json::object();
        for (const auto& [code, count] : stats.errors) {
            errors[std::to_string(code)] = count;
        }
        line["errors"] = errors;
        line["line"] = stats.line_down ? "down" : "up";
        // to the microsecond: a cycle on a fast line is shorter than 0.1 ms
        line["cycle_ms"] = std::round(stats.milliseconds * 1000.0) / 1000.0;
        UpdateChannelValuesJson(line["values"], device, database, freshness);
        std::printf("%s\n", line.dump().c_str());
    } else {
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
        PrintChannelTable(device, database, freshness, stdout);
    }
    std::fflush(stdout);
}

int Run(const RunOptions& options) {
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
    // one JSON line, its keys made once and its values changed every cycle
    fieldlink_tools::Json json_line;
    return PollCycles(started, freshness, options.cycles, options.interval_ms,
                      [&](int number, const fieldlink_tools::HostSession::Cycle& stats) {
                          PrintCycle(number, stats, started.line.monitor->requests(), options,
                                     started, freshness, json_line);
                          if (stats.AllSilent()) {
                              Complain(started.SilenceHint());
                          }
                      });
}

} // namespace

void AddRunCommand(CLI::App& app, int& exit_code) {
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
    command
        ->add_option("device", options->devices,
                     "device file (JSON); several are polled in turn on one line, one driver "
                     "each, and every output names its device")
        ->required()
        ->check(CLI::ExistingFile);
    AddSessionOptions(*command, options->session);
    AddOfflineOptions(*command, options->offline);
    command->add_option("--cycles", options->cycles, "stop after N cycles (0: until Ctrl-C)")
        ->capture_default_str()
        ->check(InRange(0, 2147483647, "a number of cycles"));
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
