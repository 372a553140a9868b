#include <chrono>
#include <map>
#include <thread>

#include "tools/channel_values.h"
#include "tools/cli/cli_common.h"
#include "tools/cli/range_device.h"
#include "tools/devicefile/collection_plan.h"
#include "tools/host_session.h"
#include "tools/result_codes.h"

namespace fieldlink_cli {

namespace {

struct ReadOptions {
    RangeRequest range;
    LineOptions line;
    std::string plugin;
    int cycles = 1;
    bool forever = false;
    int interval_ms = 1000;
    bool json = false;
    bool csv = false;
    std::string save;
};

// What one cycle saw, channel by channel.
struct CycleResult {
    int number = 0;
    std::map<int, int> errors; // result code -> calls
    std::vector<bool> read;    // stored during this cycle
};

void PrintLines(const CycleResult& cycle, const fieldlink_tools::DeviceModel& device,
                const testbed::MemoryRtdb& database, bool hex, bool heading) {
    if (heading) {
        std::printf("-- cycle %d\n", cycle.number);
    }
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto* slot = database.Channel(static_cast<int>(i));
        const bool stale = !cycle.read[i] && slot != nullptr && slot->stores > 0;
        std::printf("[%d]: %s%s\n", device.channels[i].address, RangeValueText(slot, hex).c_str(),
                    stale ? " (not read this cycle)" : "");
    }
}

void PrintJson(const CycleResult& cycle, const fieldlink_tools::DeviceModel& device,
               const testbed::MemoryRtdb& database, bool hex) {
    fieldlink_tools::Json line;
    line["cycle"] = cycle.number;
    fieldlink_tools::Json errors = fieldlink_tools::Json::object();
    for (const auto& [code, count] : cycle.errors) {
        errors[std::to_string(code)] = count;
    }
    line["errors"] = errors;
    fieldlink_tools::Json values = fieldlink_tools::Json::array();
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto* slot = database.Channel(static_cast<int>(i));
        fieldlink_tools::Json entry;
        entry["ref"] = device.channels[i].address;
        entry["value"] = hex && slot != nullptr && slot->stores > 0
                             ? fieldlink_tools::Json(RangeValueText(slot, true))
                             : fieldlink_tools::SlotJson(slot);
        entry["read"] = static_cast<bool>(cycle.read[i]);
        values.push_back(entry);
    }
    line["values"] = values;
    std::printf("%s\n", line.dump().c_str());
}

// A field of a CSV row: quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

void PrintCsvHeader(const fieldlink_tools::DeviceModel& device) {
    std::printf("cycle,errors");
    for (const auto& channel : device.channels) {
        std::printf(",%d", channel.address);
    }
    std::printf("\n");
}

// Values not read this cycle stay empty.
void PrintCsv(const CycleResult& cycle, const fieldlink_tools::DeviceModel& device,
              const testbed::MemoryRtdb& database, bool hex) {
    int failed = 0;
    for (const auto& entry : cycle.errors) {
        failed += entry.second;
    }
    std::printf("%d,%d", cycle.number, failed);
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto* slot = database.Channel(static_cast<int>(i));
        std::string field;
        if (cycle.read[i]) {
            // texts as they are: the CSV quoting is the only quoting
            field = slot->type == DT_TEXT ? fieldlink_tools::SlotJson(slot).get<std::string>()
                                          : RangeValueText(slot, hex);
        }
        std::printf(",%s", CsvField(field).c_str());
    }
    std::printf("\n");
}

void ComplainErrors(const CycleResult& cycle) {
    for (const auto& [code, count] : cycle.errors) {
        Complain("cycle " + std::to_string(cycle.number) + ": " + std::to_string(count) + " x " +
                 fieldlink_tools::DescribeResult(code));
    }
}

bool WaitInterval(int interval_ms) {
    for (int waited = 0; waited < interval_ms && !Interrupted(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !Interrupted();
}

int Read(const ReadOptions& options) {
    if (options.cycles < 1) {
        Complain("--cycles " + std::to_string(options.cycles) + " is not 1 or more");
        return 2;
    }
    if (options.interval_ms < 0) {
        Complain("--interval " + std::to_string(options.interval_ms) + " is negative");
        return 2;
    }
    fieldlink_tools::LinkSettings link;
    fieldlink_tools::Json file;
    fieldlink_tools::DeviceModel device;
    std::string error;
    if (!ResolveLink(options.line, std::nullopt, link, error) ||
        !RangeDeviceJson(options.range, link, file, error) ||
        !fieldlink_tools::ReadDeviceJson(file, device, error)) {
        Complain(error);
        return 2;
    }
    if (!options.save.empty()) {
        const std::string text = file.dump(2) + "\n";
        if (!fieldlink_tools::WriteFileBytes(
                options.save, fieldlink_tools::Bytes(text.begin(), text.end()), error)) {
            Complain(error);
            return 2;
        }
    }
    fieldlink_tools::PluginLibrary plugin;
    if (!OpenPlugin(options.plugin, plugin)) {
        return 1;
    }
    OpenLine line;
    if (!OpenSerial(options.line, device, line)) {
        return 1;
    }
    fieldlink_tools::CollectionPlan plan;
    fieldlink_tools::HostSession session;
    if (!fieldlink_tools::PlanCollection(plugin, device, line.link, plan, error) ||
        !session.Start(plugin, device, line.monitor.get(), error, "read")) {
        Complain(error);
        return 1;
    }
    const size_t calls_per_cycle = plan.blocks.empty() ? 1 : plan.blocks.size();
    const bool hex = ShowsHex(options.range);
    const size_t channels = device.channels.size();
    std::vector<int> stores(channels, 0);
    if (options.csv) {
        PrintCsvHeader(device);
    }
    CatchInterrupts();
    bool any_error = false;
    for (int number = 1; options.forever || number <= options.cycles; ++number) {
        CycleResult cycle;
        cycle.number = number;
        for (size_t call = 0; call < calls_per_cycle && !Interrupted(); ++call) {
            const int rc = session.Collect();
            if (rc != 0) {
                ++cycle.errors[rc];
                any_error = true;
            }
        }
        cycle.read.assign(channels, false);
        for (size_t i = 0; i < channels; ++i) {
            const int now = session.database().Channel(static_cast<int>(i))->stores;
            cycle.read[i] = now != stores[i];
            stores[i] = now;
        }
        if (options.json) {
            PrintJson(cycle, device, session.database(), hex);
        } else if (options.csv) {
            PrintCsv(cycle, device, session.database(), hex);
        } else {
            PrintLines(cycle, device, session.database(), hex,
                       options.forever || options.cycles > 1);
        }
        std::fflush(stdout);
        ComplainErrors(cycle);
        const bool last = !options.forever && number == options.cycles;
        if (last || Interrupted() || !WaitInterval(options.interval_ms)) {
            break;
        }
    }
    return any_error ? 1 : 0;
}

} // namespace

void AddReadCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* command = app.add_subcommand(
        "read", "Read a range of registers or bits without a device file, as mbpoll does.");
    AddLineOptions(*command, options->line);
    command->add_option("--station", options->range.station, "station address (1..247)")
        ->capture_default_str();
    command->add_option("--timeout", options->range.timeout_ms, "reply time-out in ms")
        ->capture_default_str();
    AddRangeOptions(*command, options->range);
    auto* cycles =
        command->add_option("--cycles", options->cycles, "read N times")->capture_default_str();
    command->add_flag("--forever", options->forever, "read until Ctrl-C")->excludes(cycles);
    command->add_option("--interval", options->interval_ms, "pause between cycles in ms")
        ->capture_default_str();
    auto* json =
        command->add_flag("--json", options->json, "one JSON object per cycle: values by ref");
    command->add_flag("--csv", options->csv, "one CSV row per cycle, a column per ref")
        ->excludes(json);
    command->add_option("--save", options->save,
                        "write the device this read made as a device file: a start for 'run'");
    AddPluginOption(*command, options->plugin);
    command->footer(
        "The range becomes a device made on the fly: one area, one channel per value, encoded "
        "to a configuration blob and run through the plug-in, so the requests, their splitting "
        "and the decoding are the driver's own. Each line is '[ref]: value'; a value that was "
        "not read in this cycle says so, one never read shows '-'.\n\n"
        "Examples:\n"
        "  fieldlink read --port /dev/ttyUSB0 --baud 19200 --parity even --ref 0 --count 10\n"
        "  fieldlink read --port /dev/ttyUSB0 --ref 8 --count 2 --type float --order 3412 "
        "--save pump.json\n\n"
        "Exit status: 0 when every call succeeded, 1 when a driver call failed, 2 for bad "
        "options.");
    command->callback([options, &exit_code] { exit_code = Read(*options); });
}

} // namespace fieldlink_cli
