#include "tools/cli/channel_values.h"
#include "tools/cli/cli_common.h"
#include "tools/host_session.h"
#include "tools/result_codes.h"

namespace fieldlink_cli {

namespace {

struct WriteOptions {
    std::string device;
    LineOptions line;
    std::string plugin;
    std::vector<std::string> assignments;
};

int Write(const WriteOptions& options) {
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::PluginLibrary plugin;
    if (!LoadDevice(options.device, device) || !OpenPlugin(options.plugin, plugin)) {
        return 1;
    }
    // check every assignment before anything goes on the line
    std::vector<std::pair<int, std::string>> writes;
    for (const auto& assignment : options.assignments) {
        const size_t equals = assignment.find('=');
        const int channel =
            equals == std::string::npos
                ? -1
                : fieldlink_tools::FindChannel(device, assignment.substr(0, equals));
        if (channel < 0) {
            Complain("\"" + assignment + "\" is not CHANNEL=VALUE with a channel of " +
                     options.device);
            return 1;
        }
        writes.emplace_back(channel, assignment.substr(equals + 1));
    }
    OpenLine line;
    if (!OpenSerial(options.line, device, line)) {
        return 1;
    }
    fieldlink_tools::HostSession session;
    std::string error;
    if (!session.Start(plugin, device, line.monitor.get(), error, "write")) {
        Complain(error);
        return 1;
    }
    int status = 0;
    for (const auto& [channel, value] : writes) {
        const int rc = session.Write(channel, value, error);
        if (rc == -1 && !error.empty()) {
            Complain(ChannelLabel(device, channel) + ": " + error);
            return 1;
        }
        std::printf("%s = %s: %s\n", ChannelLabel(device, channel).c_str(), value.c_str(),
                    fieldlink_tools::DescribeResult(rc).c_str());
        status = rc != 0 ? 1 : status;
    }
    return status;
}

} // namespace

void AddWriteCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<WriteOptions>();
    CLI::App* command =
        app.add_subcommand("write", "Write values to channels, as the host writes an output.");
    const std::string command_about =
        "Write one or more channels through the driver's channel write, in the order given. "
        "A channel is named by its \"name\" in the device file or by its number. The value is "
        "read by the channel's value type: a whole number (decimal or 0x...), on/off or "
        "true/false for integer channels, a number for double channels, the text itself for "
        "text channels. Each write prints the driver's result code.";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("assignments", options->assignments, "CHANNEL=VALUE ...")->required();
    AddLineOptions(*command, options->line);
    AddPluginOption(*command, options->plugin);
    command->footer(command_about + "\n\n" +
                    "Example:\n  fieldlink write pump.json --port /dev/ttyUSB0 setpoint=1200 "
                    "pump_on=on label=\"Pump 2\"\n\nExit status: 0 when every write answered 0.");
    command->callback([options, &exit_code] { exit_code = Write(*options); });
}

} // namespace fieldlink_cli
