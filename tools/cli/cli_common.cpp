/*
 * Defines the options that the subcommands share and the steps that turn them into a loaded
 * device, an open line and an open plug-in. Values are checked while parsing, then ResolveLink
 * lays them over the device file's link settings, and OpenSerial opens the port with the result.
 * Each step that can fail prints its own reason through Complain or hands back an error text, so a
 * caller only has to pass on the failure. A signal handler sets one flag, which the long-running
 * commands poll between and during their waits.
 */
#include "tools/cli/cli_common.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tools/devicefile/device_file.h"

namespace fieldlink_cli {

namespace {

// A signal handler may safely write little more than this type. Nothing here sets the flag back to
// 0, so one signal ends every later wait as well.
volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) {
    g_interrupted = 1;
}

// Registers and bits of a station, no areas or channels of a device.
bool LooksLikeStationFile(const std::string& path) {
    // Called after a device file was refused, to give better advice. A file that can't be read or
    // isn't an object counts as no station file, and the error text from here is dropped in favour
    // of the loader's.
    fieldlink_tools::Json json;
    std::string error;
    if (!fieldlink_tools::ReadJsonFile(path, json, error) || !json.is_object() ||
        json.contains("areas") || json.contains("channels")) {
        return false;
    }
    for (const char* table : {"holding_registers", "input_registers", "coils", "discrete_inputs"}) {
        if (json.contains(table)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Builds a check in the way CLI11 expects: an empty string accepts the value, any other text is
// the complaint. The whole text has to be a number, so "12x" fails because strtol stops at the x.
// A number too large for a long is clamped by strtol to the largest one and so still lies above
// the limit. The range doubles as the type shown in the help.
CLI::Validator InRange(long low, long high, const std::string& what) {
    const std::string range = std::to_string(low) + ".." + std::to_string(high);
    return CLI::Validator(
        [low, high, what, range](std::string& text) {
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || value < low || value > high) {
                return text + ": " + what + " is " + range;
            }
            return std::string();
        },
        range);
}

void AddLinkOptions(CLI::App& command, LineOptions& options) {
    // checked while parsing, so that a bad setting exits 2 like any bad option
    command.add_option("--baud", options.baud, "baud rate: " + fieldlink_tools::BaudRateList())
        ->check(CLI::Validator(
            [](std::string& text) {
                // The settings here are a scratch copy: only the answer of SetBaud counts.
                // ResolveLink asks the same function later, so both use one table of rates.
                fieldlink_tools::LinkSettings link;
                return fieldlink_tools::SetBaud(std::atoi(text.c_str()), link)
                           ? std::string()
                           : text + " is not a rate of the link table";
            },
            "RATE"));
    // IsMember also puts {7,8} into the option's type name, which is where CheckMembers finds the
    // choices.
    command.add_option("--data-bits", options.data_bits, "7 or 8")->check(CLI::IsMember({7, 8}));
    command.add_option("--parity", options.parity, "none, odd, even, mark or space (or N O E M S)")
        ->check(CLI::Validator(
            [](std::string& text) {
                return fieldlink_tools::ParityOf(text) >= 0
                           ? std::string()
                           : text + " is not none, odd, even, mark or space";
            },
            "PARITY"));
    command.add_option("--stop-bits", options.stop_bits, "1, 1.5 or 2")
        ->check(CLI::Validator(
            [](std::string& text) {
                return fieldlink_tools::StopBitsIndexOf(std::atof(text.c_str())) >= 0
                           ? std::string()
                           : text + " is not 1, 1.5 or 2";
            },
            "STOP"));
}

void AddLineOptions(CLI::App& command, LineOptions& options) {
    command.add_option("--port", options.port, "serial device, e.g. /dev/ttyUSB0")->required();
    AddLinkOptions(command, options);
    AddPortOptions(command, options);
}

void AddPortOptions(CLI::App& command, LineOptions& options) {
    command
        .add_option("--frame-gap", options.frame_gap_ms,
                    "shortest silence in ms that ends a reply (at least 3.5 characters; "
                    "raise it for USB adapters that deliver late)")
        ->capture_default_str();
    command.add_flag("--rs485", options.rs485, "switch the port to RS-485 (RTS while sending)");
    command.add_flag("--echo", options.echo,
                     "the adapter hands back every byte sent (half-duplex without echo "
                     "suppression): read it back and check it before the reply; an echo that "
                     "differs is a collision and fails the call (1006)");
    command.add_flag("--trace", options.trace,
                     "print every frame sent (>) and received (<) to stderr, with a time stamp");
}

void AddPluginOption(CLI::App& command, std::string& plugin) {
    // The default has to be in place before capture_default_str below, which copies the value of
    // that moment into the help text. Whatever the caller had in the string is replaced.
    plugin = fieldlink_tools::PluginLibrary::DefaultPath();
    command.add_option("--plugin", plugin, "the driver plug-in to load")->capture_default_str();
}

void AddStrictOption(CLI::App& command, bool& strict) {
    command.add_flag("--strict", strict,
                     "treat warnings about the device file as errors (what the driver accepts "
                     "but a device will not)");
}

// Starts from the file's link, or from the defaults without one, and changes only what was given
// as an option. The link stores table indexes for data and stop bits, not the numbers themselves,
// and a negative index means that the value is unknown. A refused value may leave the link partly
// changed, so use it only after true.
bool ResolveLink(const LineOptions& options,
                 const std::optional<fieldlink_tools::LinkSettings>& from_file,
                 fieldlink_tools::LinkSettings& link, std::string& error) {
    link = from_file.value_or(fieldlink_tools::LinkSettings{});
    // Either side can turn echo on, but the command line can't turn off what the file asks for.
    link.echo = link.echo || options.echo;
    if (options.baud) {
        if (!fieldlink_tools::SetBaud(*options.baud, link)) {
            error = "--baud " + std::to_string(*options.baud) + " is not in the link table";
            return false;
        }
    }
    if (options.data_bits) {
        link.data_bits_index = fieldlink_tools::DataBitsIndexOf(*options.data_bits);
        if (link.data_bits_index < 0) {
            error = "--data-bits must be 7 or 8";
            return false;
        }
    }
    if (options.parity) {
        link.parity = fieldlink_tools::ParityOf(*options.parity);
        if (link.parity < 0) {
            error = "--parity " + *options.parity + " is not none, odd, even, mark or space";
            return false;
        }
    }
    if (options.stop_bits) {
        link.stop_bits_index = fieldlink_tools::StopBitsIndexOf(*options.stop_bits);
        if (link.stop_bits_index < 0) {
            error = "--stop-bits must be 1, 1.5 or 2";
            return false;
        }
    }
    return true;
}

bool LoadDevice(const std::string& path, fieldlink_tools::DeviceModel& device, bool strict) {
    std::string error;
    std::vector<std::string> warnings;
    if (!fieldlink_tools::LoadDeviceFile(path, device, error, &warnings)) {
        // The loader's own error would mislead someone who passed a station file, so that case
        // gets a message naming the command that takes it.
        Complain(LooksLikeStationFile(path)
                     ? path +
                           " looks like a station file (its tables are what a simulated "
                           "station holds): fieldlink sim takes it, as in 'fieldlink sim " +
                           path + " --pty LINK'; this command takes a device file"
                     : error);
        return false;
    }
    // All warnings are printed before strict refuses the file, so that they can be mended in one
    // go.
    for (const auto& warning : warnings) {
        Complain((strict ? "error: " : "warning: ") + path + ": " + warning);
    }
    if (strict && !warnings.empty()) {
        Complain("--strict: " + path + " is refused for its warnings");
        return false;
    }
    return true;
}

// The link is resolved first, because the echo setting may come from the file as well as from the
// options. RS-485 mode is tried only once the port is open. The monitor is made last, so it exists
// only after true; code that uses it, such as PollCycles, relies on that.
bool OpenSerial(const LineOptions& options, const fieldlink_tools::DeviceModel& device,
                OpenLine& line) {
    std::string error;
    if (!ResolveLink(options, device.link, line.link, error)) {
        Complain(error);
        return false;
    }
    line.serial.SetMinimumGapMs(options.frame_gap_ms);
    line.serial.SetEcho(line.link.echo);
    if (!line.serial.Open(options.port, line.link, error) ||
        (options.rs485 && !line.serial.EnableRs485(error))) {
        Complain(error);
        return false;
    }
    line.monitor = std::make_unique<fieldlink_tools::LineMonitor>(line.serial);
    if (options.trace) {
        line.monitor->SetTrace(stderr);
    }
    return true;
}

bool OpenPlugin(const std::string& path, fieldlink_tools::PluginLibrary& plugin) {
    std::string error;
    if (!plugin.Open(path, error)) {
        Complain(error);
        return false;
    }
    return true;
}

// The flags stay zero, so SA_RESTART is off and a blocking read is cut short by the signal instead
// of being resumed.
void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
    return g_interrupted != 0;
}

// Sleeps in slices of 10 ms so that a signal is noticed soon. The pause is rounded up to whole
// slices: 25 ms takes three, about 30 ms. Zero or less doesn't sleep and just reports the flag.
bool PauseUnlessInterrupted(int milliseconds) {
    for (int waited = 0; waited < milliseconds && !Interrupted(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !Interrupted();
}

void Complain(const std::string& message) {
    std::fprintf(stderr, "fieldlink: %s\n", message.c_str());
}

} // namespace fieldlink_cli
