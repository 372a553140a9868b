// `fieldlink run a.json b.json ...`: the devices of one line polled in turn.

#include <cmath>

#include "tools/channel_values.h"
#include "tools/cli/bus_session.h"
#include "tools/cli/line_hints.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::Json;

// In the cycle that takes a device offline its calls and errors are still listed, since they show
// what led to it. The offline text starts with the next cycle.
std::string DeviceState(const BusDevice& device, const DeviceCycle& cycle,
                        const OfflineRule& rule) {
    if (device.offline && !cycle.went_offline) {
        return BusSession::OfflineText(rule) + (cycle.tried ? " (tried this cycle)" : "");
    }
    std::string text =
        std::to_string(cycle.calls.calls) + (cycle.calls.calls == 1 ? " call" : " calls");
    for (const auto& [code, count] : cycle.calls.errors) {
        text += ", " + std::to_string(count) + " x " + fieldlink_tools::DescribeResult(code);
    }
    return text;
}

Json ErrorsJson(const std::map<int, int>& errors) {
    // Starting from an object makes a cycle without errors print {} and not null. Result codes
    // become text, as JSON keys must be strings.
    Json json = Json::object();
    for (const auto& [code, count] : errors) {
        json[std::to_string(code)] = count;
    }
    return json;
}

// cycle.devices must have one entry for each of bus.devices, in the same order, because both are
// read with the same index.
void PrintJson(int number, const BusCycle& cycle, long requests, bool line_down,
               const BusSession& bus, const OfflineRule& rule) {
    Json line;
    line["time"] = fieldlink_tools::IsoTimeNow();
    line["cycle"] = number;
    line["requests"] = requests;
    line["errors"] = ErrorsJson(cycle.all.errors);
    line["line"] = line_down ? "down" : "up";
    // Rounds to three decimals: 12.34567 * 1000 rounds to 12346, which gives 12.346.
    line["cycle_ms"] = std::round(cycle.all.milliseconds * 1000.0) / 1000.0;
    Json devices = Json::array();
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        const BusDevice& device = *bus.devices[i];
        const DeviceCycle& calls = cycle.devices[i];
        Json values = fieldlink_tools::ChannelValuesJson(device.device, device.session.database(),
                                                         device.freshness);
        // Every value also carries its device's name, so it can be told apart when taken out of
        // its device's entry.
        for (auto& value : values) {
            value["device"] = device.name;
        }
        devices.push_back({{"device", device.name},
                           {"station", device.station()},
                           {"state", device.offline ? BusSession::OfflineText(rule) : "online"},
                           {"calls", calls.calls.calls},
                           {"errors", ErrorsJson(calls.calls.errors)},
                           {"values", values}});
    }
    line["devices"] = devices;
    std::printf("%s\n", line.dump().c_str());
}

void PrintText(int number, const BusCycle& cycle, long requests, bool line_down,
               const BusSession& bus, const OfflineRule& rule) {
    // Adds up the counts, not the distinct codes: one code seen twice and another seen once make 3
    // errors.
    int failed = 0;
    for (const auto& entry : cycle.all.errors) {
        failed += entry.second;
    }
    if (line_down) {
        std::printf("cycle %d: line down, no requests\n", number);
    } else {
        std::printf("cycle %d: %ld requests, %d errors, %.1f ms\n", number, requests, failed,
                    cycle.all.milliseconds);
    }
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        const BusDevice& device = *bus.devices[i];
        // The string DeviceState returns lives until the printf call is done, so its c_str() is
        // valid here. Storing that pointer for later use would leave it dangling.
        std::printf("  %s (station %d): %s\n", device.name.c_str(), device.station(),
                    line_down ? "line down" : DeviceState(device, cycle.devices[i], rule).c_str());
    }
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        const BusDevice& device = *bus.devices[i];
        // Only the first device prints the column heads, so the tables read as one.
        PrintChannelTable(device.device, device.session.database(), device.freshness, stdout,
                          device.name, i == 0);
    }
}

// The time stamp is written once. Each device's row is made with an empty time, so it adds only
// its separators and values, in the device order of the header.
void PrintCsv(const BusSession& bus) {
    std::string row = fieldlink_tools::IsoTimeNow();
    for (const auto& device : bus.devices) {
        row += fieldlink_tools::CsvRow("", device->device, device->session.database(),
                                       device->freshness);
    }
    std::printf("%s\n", row.c_str());
}

// Offline and back, once each time, on stderr.
void ReportDevices(const BusCycle& cycle, const BusSession& bus, const OfflineRule& rule) {
    // At most one of the two messages applies: a device comes back on a single retry call, which
    // ends its polling for that cycle before it could go offline again.
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        const BusDevice& device = *bus.devices[i];
        if (cycle.devices[i].went_offline) {
            Complain(device.name + ": " + bus.SilenceText(device) + " (" +
                     std::to_string(rule.after_calls) +
                     " calls): " + BusSession::OfflineText(rule));
        } else if (cycle.devices[i].came_back) {
            Complain(device.name + ": station " + std::to_string(device.station()) +
                     " answers again");
        }
    }
}

} // namespace

// Needs a started session, since planning uses the open line's settings. The exit status remembers
// trouble: one error or one cycle with the line down gives kExitDriverFailed, even if all later
// cycles succeed.
int RunBus(BusSession& bus, const BusRunOptions& options) {
    std::string error;
    if (!bus.PlanCycles(error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    if (options.csv) {
        std::string header = "time";
        for (const auto& device : bus.devices) {
            // substr(4) cuts off the "time" each header begins with but keeps the comma after it,
            // so "time,pump.level" adds ",pump.level".
            header += fieldlink_tools::CsvHeader(device->device, device->name + ".").substr(4);
        }
        std::printf("%s\n", header.c_str());
    }
    CatchInterrupts();
    bool any_error = false;
    fieldlink_tools::LineRecovery recovery(bus.line.serial);
    LineHints hints;
    // Zero or a negative number of cycles means no limit; the loop then ends by an interrupt or
    // when PauseForLine returns false.
    for (int number = 1; options.cycles <= 0 || number <= options.cycles; ++number) {
        // Reset before polling, so the requests printed below are those of this cycle alone.
        bus.line.monitor->ResetCounters();
        BusCycle cycle;
        // Read once, so that the polling, the output and the exit status agree on the state of the
        // line for the whole cycle.
        const bool down = recovery.down();
        if (down) {
            for (auto& device : bus.devices) {
                device->freshness.StartCycle(); // nothing is read while the line is away
                // The empty entries keep cycle.devices as long as bus.devices, which the printing
                // functions and ReportDevices index together.
                cycle.devices.emplace_back();
                cycle.devices.back().tried = false;
            }
        } else {
            cycle = bus.PollCycle(options.offline, Interrupted);
        }
        any_error = any_error || !cycle.all.errors.empty() || down;
        if (options.csv) {
            PrintCsv(bus);
        } else if (options.json) {
            PrintJson(number, cycle, bus.line.monitor->requests(), down, bus, options.offline);
        } else {
            PrintText(number, cycle, bus.line.monitor->requests(), down, bus, options.offline);
        }
        // Flushed before the messages on stderr, so a reader on a pipe gets each cycle at once and
        // ahead of what is said about it.
        std::fflush(stdout);
        ReportDevices(cycle, bus, options.offline);
        hints.Tell(bus.line, cycle.all.errors);
        ReportLine(bus.line.serial, cycle.all, recovery);
        const bool last = options.cycles > 0 && number == options.cycles;
        const int pause = recovery.WaitMs(options.interval_ms, std::chrono::steady_clock::now());
        // The order of the tests matters: after the last cycle or an interrupt the loop ends
        // without pausing first.
        if (last || Interrupted() || !PauseForLine(pause, recovery)) {
            break;
        }
    }
    return any_error ? kExitDriverFailed : kExitDone;
}

} // namespace fieldlink_cli
