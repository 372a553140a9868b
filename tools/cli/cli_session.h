#pragma once

// The start-up every command that drives the plug-in on a line shares: load
// the device (file and command-line overrides) and the plug-in, then open the
// line and start the driver on it, the way the host does.
//
//   DeviceSession device;
//   if (int status = device.Start(options.device, options.session, "run")) return status;
//   device.session.Collect();

#include <functional>
#include <optional>
#include <string>

#include "tools/cli/cli_common.h"
#include "tools/host_session.h"
#include "tools/serial/line_recovery.h"

namespace fieldlink_cli {

// What the device file says about the station, overridden from the command line.
struct DeviceOverrides {
    std::optional<int> station;
    std::optional<int> timeout_ms;
    // --station 5,6,9-12 where a command takes several (station is the first)
    std::vector<int> stations;
};
// With station_list, --station takes addresses and ranges, as mbpoll's -a.
void AddOverrideOptions(CLI::App& command, DeviceOverrides& overrides, bool station_list = false);
// "5,6,9-12" -> 5, 6, 9, 10, 11, 12; false with the reason.
bool ParseStationList(const std::string& text, std::vector<int>& stations, std::string& error);
void ApplyOverrides(const DeviceOverrides& overrides, fieldlink_tools::DeviceModel& device);

// Options of every command with a device on a line.
struct SessionOptions {
    LineOptions line;
    DeviceOverrides overrides;
    std::string plugin;
    bool strict = false;       // warnings about the device file are errors
    bool station_list = false; // --station takes several addresses
};
// The line and link options, --station, --timeout, --strict and --plugin.
void AddSessionOptions(CLI::App& command, SessionOptions& options);

class DeviceSession {
public:
    // The device file with its warnings (errors under --strict) and the
    // overrides, and the plug-in. kExitDone or the command's exit status.
    int Load(const std::string& path, const SessionOptions& options);
    // A device the command made itself, with the overrides, and the plug-in.
    int Adopt(fieldlink_tools::DeviceModel made, const SessionOptions& options);
    // Opens the line and starts the driver on it. kExitDone or the exit status.
    int Connect(const std::string& device_name);
    // Load, then Connect.
    int Start(const std::string& path, const SessionOptions& options,
              const std::string& device_name);

    // "no reply from station 9 at 9600 8N1: check ..." for a silent station.
    std::string SilenceHint() const;

    // Declared in the order they are built; the driver goes first.
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::PluginLibrary plugin;
    OpenLine line;
    fieldlink_tools::HostSession session;

private:
    int OpenPluginFor(const SessionOptions& options);

    SessionOptions options_;
};

// The poll loop of read and run: `cycles` cycles (0: until Ctrl-C) with a
// pause of interval_ms between them, each handed to `show` with its number
// from 1. kExitDriverFailed when any call failed, kExitDone otherwise.
// After a cycle: "line lost: REASON" once when the line failed (every call
// failing with 1006 counts), "line back after T s" when it is open again.
void ReportLine(fieldlink_tools::SerialLine& line, const fieldlink_tools::HostSession::Cycle& cycle,
                fieldlink_tools::LineRecovery& recovery);
// Waits the pause between cycles, cut short when a lost line's device node
// comes back; false when Ctrl-C came first.
bool PauseForLine(int milliseconds, const fieldlink_tools::LineRecovery& recovery);
using ShowCycle = std::function<void(int number, const fieldlink_tools::HostSession::Cycle&)>;
int PollCycles(DeviceSession& started, fieldlink_tools::ChannelFreshness& freshness, int cycles,
               int interval_ms, const ShowCycle& show);

} // namespace fieldlink_cli
