/*
 * Takes a single device from command-line options to a running poll loop. The options are
 * registered and checked first; DeviceSession then loads or adopts a device, applies the overrides
 * and opens the plug-in, and Connect opens the line and starts the driver with the options kept
 * from that step. PollCycles drives the connected session: it polls, shows the cycle, gives hints,
 * lets ReportLine update the line's recovery state, and pauses. That recovery object is shared by
 * the loop, ReportLine and PauseForLine, and decides whether the next cycle polls at all.
 */
#include "tools/cli/cli_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tools/cli/line_hints.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

bool ParseStationList(const std::string& text, std::vector<int>& stations, std::string& error) {
    std::vector<int> out;
    size_t at = 0;
    // The "<=" gives a trailing comma one more, empty item: "5," is refused instead of read as 5,
    // and so is an empty text.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        at = comma + 1;
        char* end = nullptr;
        const long first = std::strtol(item.c_str(), &end, 10);
        long last = first;
        // The number must end at the item's end or at a dash, so "5x" is refused and "9-12" goes
        // on with end at the dash.
        bool good = !item.empty() && end != item.c_str() && (*end == '\0' || *end == '-');
        if (good && *end == '-') {
            const char* from = end + 1;
            last = std::strtol(from, &end, 10);
            good = end != from && *end == '\0';
        }
        // Checking first from below, last from above and their order bounds both to 1..247 and
        // refuses "12-9". A number too big for long is clamped by strtol and fails here too.
        if (!good || first < 1 || last > 247 || first > last) {
            error = text + ": give station addresses or ranges within 1..247, e.g. 5,6,9-12";
            return false;
        }
        for (long station = first; station <= last; ++station) {
            out.push_back(static_cast<int>(station));
        }
    }
    // Assigned only once the whole text is good, so a refused list leaves the caller's stations
    // alone. Order and duplicates are kept: "5,5" gives 5 twice.
    stations = out;
    return true;
}

void AddOverrideOptions(CLI::App& command, DeviceOverrides& overrides, bool station_list) {
    if (station_list) {
        command
            .add_option_function<std::string>(
                "--station",
                [&overrides](const std::string& text) {
                    // The lambda holds a reference, so overrides must outlive the parsing of the
                    // command line.
                    std::string error;
                    ParseStationList(text, overrides.stations, error);
                    // front() is sound because the check below runs before this callback and
                    // refuses any text that yields no station.
                    overrides.station = overrides.stations.front();
                },
                "station address, or several (5,6,9-12), each read in turn")
            ->check(CLI::Validator(
                [](std::string& text) {
                    std::vector<int> stations;
                    std::string error;
                    return ParseStationList(text, stations, error) ? std::string() : error;
                },
                "LIST"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    } else {
        command
            .add_option("--station", overrides.station,
                        "station address, instead of the device's \"station\"")
            ->check(InRange(1, 247, "a station address"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    command
        .add_option("--timeout", overrides.timeout_ms,
                    "time-out of every send and receive in ms, instead of the device's")
        ->check(InRange(1, 65535, "a time-out in ms"))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void ApplyOverrides(const DeviceOverrides& overrides, fieldlink_tools::DeviceModel& device) {
    if (overrides.station) {
        // The option checks (1..247 here, 1..65535 for the time-out) keep these narrowing casts
        // from losing bits.
        device.property.station = static_cast<uint8_t>(*overrides.station);
    }
    if (overrides.timeout_ms) {
        device.property.timeout = static_cast<uint16_t>(*overrides.timeout_ms);
    }
}

void AddSessionOptions(CLI::App& command, SessionOptions& options) {
    AddLineOptions(command, options.line);
    AddOverrideOptions(command, options.overrides, options.station_list);
    AddStrictOption(command, options.strict);
    AddPluginOption(command, options.plugin);
}

int DeviceSession::Load(const std::string& path, const SessionOptions& options) {
    if (!LoadDevice(path, device, options.strict)) {
        return kExitUsage;
    }
    ApplyOverrides(options.overrides, device);
    return OpenPluginFor(options);
}

int DeviceSession::Adopt(fieldlink_tools::DeviceModel made, const SessionOptions& options) {
    // An adopted device takes the same overrides as one from a file, but has no file warnings, so
    // strict plays no part here.
    device = std::move(made);
    ApplyOverrides(options.overrides, device);
    return OpenPluginFor(options);
}

int DeviceSession::OpenPluginFor(const SessionOptions& options) {
    // Kept for Connect, which takes the line settings from this copy; Load or Adopt must therefore
    // come first.
    options_ = options;
    return OpenPlugin(options.plugin, plugin) ? kExitDone : kExitUsage;
}

int DeviceSession::Connect(const std::string& device_name) {
    if (!OpenSerial(options_.line, device, line)) {
        return kExitUsage;
    }
    std::string error;
    // The driver talks through the monitor, which exists only once OpenSerial has succeeded.
    if (!session.Start(plugin, device, line.monitor.get(), error, device_name)) {
        Complain(error);
        return kExitDriverFailed;
    }
    return kExitDone;
}

int DeviceSession::Start(const std::string& path, const SessionOptions& options,
                         const std::string& device_name) {
    const int status = Load(path, options);
    return status != kExitDone ? status : Connect(device_name);
}

std::string DeviceSession::SilenceHint() const {
    return "no reply from station " + std::to_string(device.property.station) + " at " +
           fieldlink_tools::Describe(line.link) +
           ": check the address, rate, parity and wiring (fieldlink scan finds stations)";
}

bool PauseForLine(int milliseconds, const fieldlink_tools::LineRecovery& recovery) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Sleeps in steps of 10 ms so that an interrupt or a returning device node is noticed soon,
    // not after the full interval. A pause of 0 skips the loop.
    while (!Interrupted() && std::chrono::steady_clock::now() < end) {
        if (recovery.down() && recovery.NodeBack()) {
            break;
        }
        PauseUnlessInterrupted(10);
    }
    // Tells only whether to go on: a pause cut short by a returning node still gives true.
    return !Interrupted();
}

void ReportLine(fieldlink_tools::SerialLine& line, const fieldlink_tools::HostSession::Cycle& cycle,
                fieldlink_tools::LineRecovery& recovery) {
    // a line that fails every call is as good as lost: open it again rather
    // than spin through failing cycles; one that collides is there
    const bool collided = line.TakeEchoFaultNews();
    if (!line.lost() && cycle.AllLineFailed() && !collided) {
        line.Lose("every call of a cycle failed (" +
                  fieldlink_tools::DescribeResult(fieldlink_tools::HostSession::kLineFailed) + ")");
    }
    // Comes after Lose, so a loss declared just above is already known to this check.
    const std::string news =
        recovery.Check(std::chrono::steady_clock::now(), !cycle.errors.empty());
    if (!news.empty()) {
        Complain(news);
        std::fflush(stderr);
    }
}

int PollCycles(DeviceSession& started, fieldlink_tools::ChannelFreshness& freshness, int cycles,
               int interval_ms, const ShowCycle& show) {
    CatchInterrupts();
    bool any_error = false;
    fieldlink_tools::LineRecovery recovery(started.line.serial);
    LineHints hints;
    for (int number = 1; cycles <= 0 || number <= cycles; ++number) {
        // Started afresh each cycle, so the frame counts that show and the hints can read belong
        // to this cycle alone.
        started.line.monitor->ResetCounters();
        fieldlink_tools::HostSession::Cycle cycle;
        if (recovery.down()) {
            freshness.StartCycle(); // nothing is read while the line is away
            cycle.line_down = true;
        } else {
            cycle = started.session.PollCycle(freshness, Interrupted);
        }
        // A cycle skipped because the line is down counts as an error, although no call was made.
        any_error = any_error || !cycle.errors.empty() || cycle.line_down;
        show(number, cycle);
        hints.Tell(started.line, cycle.errors);
        ReportLine(started.line.serial, cycle, recovery);
        const bool last = cycles > 0 && number == cycles;
        // Asked after ReportLine, so the wait takes account of a line that was lost or reopened in
        // this cycle.
        const int pause = recovery.WaitMs(interval_ms, std::chrono::steady_clock::now());
        // Testing last first spares the pause after the final cycle: 3 cycles have 2 pauses.
        if (last || Interrupted() || !PauseForLine(pause, recovery)) {
            break;
        }
    }
    return any_error ? kExitDriverFailed : kExitDone;
}

} // namespace fieldlink_cli
