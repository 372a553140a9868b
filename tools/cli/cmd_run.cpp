#include <chrono>
#include <map>
#include <thread>

#include "tools/cli/channel_values.h"
#include "tools/cli/cli_common.h"
#include "tools/devicefile/collection_plan.h"
#include "tools/host_session.h"
#include "tools/result_codes.h"

namespace fieldlink_cli {

namespace {

struct RunOptions {
    std::string device;
    LineOptions line;
    std::string plugin;
    int cycles = 0;
    int interval_ms = 1000;
    bool json = false;
};

struct CycleStats {
    long requests = 0;
    std::map<int, int> errors; // result code -> calls
    double milliseconds = 0.0;
};

void PrintCycle(int cycle, const CycleStats& stats, const fieldlink_tools::DeviceModel& device,
                const testbed::MemoryRtdb& database, bool json) {
    if (json) {
        fieldlink_tools::Json line;
        line["cycle"] = cycle;
        line["requests"] = stats.requests;
        fieldlink_tools::Json errors = fieldlink_tools::Json::object();
        for (const auto& [code, count] : stats.errors) {
            errors[std::to_string(code)] = count;
        }
        line["errors"] = errors;
        line["cycle_ms"] = stats.milliseconds;
        line["values"] = ChannelValuesJson(device, database);
        std::printf("%s\n", line.dump().c_str());
    } else {
        int failed = 0;
        for (const auto& entry : stats.errors) {
            failed += entry.second;
        }
        std::printf("cycle %d: %ld requests, %d errors, %.1f ms\n", cycle, stats.requests, failed,
                    stats.milliseconds);
        for (const auto& [code, count] : stats.errors) {
            std::printf("  %d x %s\n", count, fieldlink_tools::DescribeResult(code).c_str());
        }
        PrintChannelTable(device, database, stdout);
    }
    std::fflush(stdout);
}

int Run(const RunOptions& options) {
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::PluginLibrary plugin;
    if (!LoadDevice(options.device, device) || !OpenPlugin(options.plugin, plugin)) {
        return 1;
    }
    OpenLine line;
    if (!OpenSerial(options.line, device, line)) {
        return 1;
    }
    // the number of blocks makes a cycle: one polling call reads one block
    fieldlink_tools::CollectionPlan plan;
    std::string error;
    if (!fieldlink_tools::PlanCollection(plugin, device, line.link, plan, error)) {
        Complain(error);
        return 1;
    }
    const size_t calls_per_cycle = plan.blocks.empty() ? 1 : plan.blocks.size();
    fieldlink_tools::HostSession session;
    if (!session.Start(plugin, device, line.monitor.get(), error, "run")) {
        Complain(error);
        return 1;
    }
    CatchInterrupts();
    bool any_error = false;
    for (int cycle = 1; options.cycles <= 0 || cycle <= options.cycles; ++cycle) {
        CycleStats stats;
        line.monitor->ResetCounters();
        const auto start = std::chrono::steady_clock::now();
        for (size_t call = 0; call < calls_per_cycle && !Interrupted(); ++call) {
            const int rc = session.Collect();
            if (rc != 0) {
                ++stats.errors[rc];
                any_error = true;
            }
        }
        stats.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        stats.requests = line.monitor->requests();
        PrintCycle(cycle, stats, device, session.database(), options.json);
        if (Interrupted() || (options.cycles > 0 && cycle == options.cycles)) {
            break;
        }
        for (int waited = 0; waited < options.interval_ms && !Interrupted(); waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (Interrupted()) {
            break;
        }
    }
    return any_error ? 1 : 0;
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
        "channel values ('-' for a channel that has not been read yet).";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    AddLineOptions(*command, options->line);
    command->add_option("--cycles", options->cycles, "stop after N cycles (0: until Ctrl-C)")
        ->capture_default_str();
    command->add_option("--interval", options->interval_ms, "pause between cycles in ms")
        ->capture_default_str();
    command->add_flag("--json", options->json, "one JSON object per cycle instead of the table");
    AddPluginOption(*command, options->plugin);
    command->footer(command_about + "\n\n" +
                    "Example:\n  fieldlink run pump.json --port /dev/ttyUSB0 --baud 19200 "
                    "--parity even --cycles 5\n\nExit status: 0 when every call succeeded, 1 "
                    "otherwise.");
    command->callback([options, &exit_code] { exit_code = Run(*options); });
}

} // namespace fieldlink_cli
