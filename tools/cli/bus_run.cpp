// `fieldlink run a.json b.json ...`: the devices of one line polled in turn.

#include <cmath>

#include "tools/channel_values.h"
#include "tools/cli/bus_session.h"
#include "tools/cli/line_hints.h"
#include "tools/json_text.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

std::string DeviceState(const BusDevice& device, const DeviceCycle& cycle,
                        const OfflineRule& rule) {
    // In the cycle a device goes offline its calls and errors are still shown, as they are the
    // reason; the offline text takes over from the next cycle.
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

// What a cycle's line is made with, kept from cycle to cycle.
struct BusLine {
    // Also the row buffer of the CSV output, so its room is used again in either form.
    std::string text;
    std::vector<fieldlink_tools::ChannelValuesWriter> values; // one a device, naming it
};

BusLine MakeBusLine(const BusSession& bus) {
    BusLine line;
    for (const auto& device : bus.devices) {
        std::string member = "\"device\":";
        fieldlink_tools::AppendJsonString(member, device->name);
        // One writer per device in the bus's order, since PrintJson pairs them by index.
        line.values.emplace_back(device->device, member);
    }
    return line;
}

void PrintJson(int number, const BusCycle& cycle, long requests, bool line_down,
               const BusSession& bus, const OfflineRule& rule, BusLine& out) {
    using fieldlink_tools::AppendJsonInteger;
    std::string& line = out.text;
    // Assigning drops the last cycle's line but lets the string keep its room.
    line = "{\"time\":\"";
    fieldlink_tools::AppendIsoTimeNow(line);
    line += "\",\"cycle\":";
    AppendJsonInteger(line, number);
    line += ",\"requests\":";
    AppendJsonInteger(line, requests);
    line += ",\"errors\":";
    fieldlink_tools::AppendCountsJson(line, cycle.all.errors);
    line += line_down ? ",\"line\":\"down\"" : ",\"line\":\"up\"";
    line += ",\"cycle_ms\":";
    // Kept to a thousandth of a millisecond: 12.34567 becomes 12.346.
    fieldlink_tools::AppendJsonDouble(line, std::round(cycle.all.milliseconds * 1000.0) / 1000.0);
    line += ",\"devices\":[";
    // cycle.devices is read by the same index, so it must hold an entry for every device, also in
    // a cycle without polling.
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        const BusDevice& device = *bus.devices[i];
        line += i == 0 ? "{\"device\":" : ",{\"device\":";
        fieldlink_tools::AppendJsonString(line, device.name);
        line += ",\"station\":";
        AppendJsonInteger(line, device.station());
        line += ",\"state\":";
        fieldlink_tools::AppendJsonString(line, device.offline ? BusSession::OfflineText(rule)
                                                               : "online");
        line += ",\"calls\":";
        AppendJsonInteger(line, cycle.devices[i].calls.calls);
        line += ",\"errors\":";
        fieldlink_tools::AppendCountsJson(line, cycle.devices[i].calls.errors);
        line += ",\"values\":";
        // No time is given, so the ages run up to the moment this device is written.
        out.values[i].Append(line, device.session.database(), device.freshness);
        line += '}';
    }
    line += "]}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void PrintText(int number, const BusCycle& cycle, long requests, bool line_down,
               const BusSession& bus, const OfflineRule& rule) {
    int failed = 0;
    for (const auto& entry : cycle.all.errors) {
        // Adds up the counts, not the codes: one code seen twice and another seen once make 3
        // errors.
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

void PrintCsv(const BusSession& bus, std::string& row) {
    row.clear();
    fieldlink_tools::AppendIsoTimeNow(row);
    for (const auto& device : bus.devices) {
        // The stamp is already in the row, so each device passes an empty time and adds only its
        // fields, each with a comma before it.
        fieldlink_tools::AppendCsvRow(row, "", device->device, device->session.database(),
                                      device->freshness);
    }
    row += '\n';
    std::fwrite(row.data(), 1, row.size(), stdout);
}

// Offline and back, once each time, on stderr.
void ReportDevices(const BusCycle& cycle, const BusSession& bus, const OfflineRule& rule) {
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        const BusDevice& device = *bus.devices[i];
        // These flags are set for the cycle of the change, unlike device.offline, which stays set;
        // testing that one would repeat the message every cycle.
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

int RunBus(BusSession& bus, const BusRunOptions& options) {
    std::string error;
    // Planned before anything is printed, so a failure leaves no header on stdout.
    if (!bus.PlanCycles(error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    if (options.csv) {
        std::string header = "time";
        for (const auto& device : bus.devices) {
            // Cuts the word time, four characters, from each device's header: time,pump.flow gives
            // ,pump.flow. The prefix keeps equal channel names of two devices apart.
            header += fieldlink_tools::CsvHeader(device->device, device->name + ".").substr(4);
        }
        std::printf("%s\n", header.c_str());
    }
    CatchInterrupts();
    bool any_error = false;
    fieldlink_tools::LineRecovery recovery(bus.line.serial);
    LineHints hints;
    // Made after planning and kept for the run; devices must not be added or reordered from here
    // on.
    BusLine line = MakeBusLine(bus);
    // A cycle count of 0 or less runs until an interrupt or until the pause ends the run.
    for (int number = 1; options.cycles <= 0 || number <= options.cycles; ++number) {
        // Starts the monitor's count anew, so that requests() below is this cycle's and not the
        // run's.
        bus.line.monitor->ResetCounters();
        BusCycle cycle;
        // Taken once, so that polling and output agree on the state even if the line changes
        // during the cycle.
        const bool down = recovery.down();
        if (down) {
            // Cycles go on counting while the line is down, so ages grow and the values show as
            // stale. Each device gets an untried entry, which keeps cycle.devices in step with
            // bus.devices for the printers.
            for (auto& device : bus.devices) {
                device->freshness.StartCycle(); // nothing is read while the line is away
                cycle.devices.emplace_back();
                cycle.devices.back().tried = false;
            }
        } else {
            cycle = bus.PollCycle(options.offline, Interrupted);
        }
        // A cycle with the line down makes no calls and so has no errors of its own; it is counted
        // as a failure here. Once set, the flag stays, so later good cycles do not change the exit
        // code.
        any_error = any_error || !cycle.all.errors.empty() || down;
        if (options.csv) {
            PrintCsv(bus, line.text);
        } else if (options.json) {
            PrintJson(number, cycle, bus.line.monitor->requests(), down, bus, options.offline,
                      line);
        } else {
            PrintText(number, cycle, bus.line.monitor->requests(), down, bus, options.offline);
        }
        // Sends the cycle out at once, for a reader on a pipe and so that it comes before the
        // messages on stderr.
        std::fflush(stdout);
        ReportDevices(cycle, bus, options.offline);
        hints.Tell(bus.line, cycle.all.errors);
        ReportLine(bus.line.serial, cycle.all, recovery);
        const bool last = options.cycles > 0 && number == options.cycles;
        // Asked for after ReportLine, which is handed the recovery and may change how long to
        // wait.
        const int pause = recovery.WaitMs(options.interval_ms, std::chrono::steady_clock::now());
        // The order matters: after the last cycle or an interrupt the pause is not begun at all.
        if (last || Interrupted() || !PauseForLine(pause, recovery)) {
            break;
        }
    }
    return any_error ? kExitDriverFailed : kExitDone;
}

} // namespace fieldlink_cli
