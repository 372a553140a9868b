#pragma once

// Options and set-up shared by the subcommands of the fieldlink tool.

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/devicefile/device_model.h"
#include "tools/host_session.h"
#include "tools/plugin_library.h"
#include "tools/serial/line_monitor.h"
#include "tools/serial/serial_line.h"

namespace fieldlink_cli {

// Exit status of every command.
constexpr int kExitDone = 0;
constexpr int kExitDriverFailed = 1; // a driver call answered a failure
constexpr int kExitUsage = 2;        // bad options or files; nothing was sent

// What a driver call answers when the station stayed silent.
constexpr int kNoReply = fieldlink_tools::HostSession::kNoReply;

// A check for an integer option: "300: a station address is 1..247".
CLI::Validator InRange(long low, long high, const std::string& what);

// The serial line: which tty and how it is set.
struct LineOptions {
    std::string port;
    std::optional<int> baud;
    std::optional<int> data_bits;
    std::optional<std::string> parity;
    std::optional<double> stop_bits;
    int frame_gap_ms = fieldlink_tools::SerialLine::kDefaultMinimumGapMs;
    bool rs485 = false;
    bool echo = false; // the adapter hands back what is sent
    bool trace = false;
};

// Adds --baud, --data-bits, --parity, --stop-bits (and, for a real line,
// --port, --frame-gap, --rs485, --echo, --trace).
void AddLinkOptions(CLI::App& command, LineOptions& options);
void AddLineOptions(CLI::App& command, LineOptions& options);
// --frame-gap, --rs485, --echo and --trace alone.
void AddPortOptions(CLI::App& command, LineOptions& options);
void AddPluginOption(CLI::App& command, std::string& plugin);
void AddStrictOption(CLI::App& command, bool& strict);

// The options win over the file's "link"; 9600 8N1 when neither says. Echo
// is on when either says so.
bool ResolveLink(const LineOptions& options,
                 const std::optional<fieldlink_tools::LinkSettings>& from_file,
                 fieldlink_tools::LinkSettings& link, std::string& error);

// A device file, with its warnings printed to stderr; under strict a warning
// fails the load.
bool LoadDevice(const std::string& path, fieldlink_tools::DeviceModel& device, bool strict);

// The opened line behind a monitor that counts frames and traces on request.
struct OpenLine {
    fieldlink_tools::SerialLine serial;
    std::unique_ptr<fieldlink_tools::LineMonitor> monitor;
    fieldlink_tools::LinkSettings link;
};
// False, with the reason on stderr, when the link or the port is refused
// (a bad option: kExitUsage).
bool OpenSerial(const LineOptions& options, const fieldlink_tools::DeviceModel& device,
                OpenLine& line);

bool OpenPlugin(const std::string& path, fieldlink_tools::PluginLibrary& plugin);

// Stops a long-running command at Ctrl-C or SIGTERM.
void CatchInterrupts();
bool Interrupted();
// Waits the pause between cycles; false when Ctrl-C came first.
bool PauseUnlessInterrupted(int milliseconds);

// Prints "fieldlink: message" to stderr.
void Complain(const std::string& message);

// Registration of each subcommand; each sets exit_code when it runs.
void AddRunCommand(CLI::App& app, int& exit_code);
void AddWriteCommand(CLI::App& app, int& exit_code);
void AddExecCommand(CLI::App& app, int& exit_code);
void AddBlobCommand(CLI::App& app, int& exit_code);
void AddPlanCommand(CLI::App& app, int& exit_code);
void AddSimCommand(CLI::App& app, int& exit_code);
void AddReadCommand(CLI::App& app, int& exit_code);
void AddScanCommand(CLI::App& app, int& exit_code);
void AddProbeCommand(CLI::App& app, int& exit_code);
void AddServeCommand(CLI::App& app, int& exit_code);

} // namespace fieldlink_cli
