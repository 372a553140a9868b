/*
 * Adds the write command to the command line and runs it. Parsing fills a WriteOptions, and the
 * callback hands that to Write, which loads the device file, turns the assignments into
 * PlannedWrite entries, connects and then sends them in order. The device has to be loaded first,
 * because channel names and value types are looked up in it, and connecting comes after the checks
 * so that a refused assignment ends the command with nothing sent.
 */
#include "tools/channel_values.h"
#include "tools/cli/cli_session.h"
#include "tools/devicefile/terminal_text.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::ChannelLabel;

struct WriteOptions {
    std::string device;
    SessionOptions session;
    std::vector<std::string> assignments;
};

// Keeps the value twice: value is what the driver gets, text is what the user typed and what the
// result line prints.
struct PlannedWrite {
    int channel = -1;
    std::string text;
    fieldlink_tools::ChannelValue value;
};

// Every assignment is read and checked before anything goes on the line;
// each refusal is named.
bool ReadAssignments(const WriteOptions& options, const fieldlink_tools::DeviceModel& device,
                     std::vector<PlannedWrite>& writes) {
    // A refusal clears this but the loop goes on, so one run names all the bad assignments.
    bool all_good = true;
    for (const auto& assignment : options.assignments) {
        // The first equals sign splits, so label=a=b writes the text a=b to label.
        const size_t equals = assignment.find('=');
        PlannedWrite write;
        write.channel =
            equals == std::string::npos
                ? -1
                : fieldlink_tools::FindChannelReference(device, assignment.substr(0, equals));
        // Also the way out for an assignment without an equals sign; the substr below relies on
        // it, since npos + 1 wraps to 0 and would take the whole argument as the value.
        if (write.channel < 0) {
            Complain("\"" + fieldlink_tools::TerminalText(assignment) +
                     "\" is not CHANNEL=VALUE with a channel of " + options.device +
                     "; nothing was sent");
            all_good = false;
            continue;
        }
        const std::string refusal = fieldlink_tools::WriteRefusal(device, write.channel);
        if (!refusal.empty()) {
            Complain(ChannelLabel(device, write.channel) + " " + refusal + "; nothing was sent");
            all_good = false;
            continue;
        }
        write.text = assignment.substr(equals + 1);
        std::string error;
        if (!fieldlink_tools::ReadChannelValue(device, write.channel, write.text, write.value,
                                               error)) {
            Complain(ChannelLabel(device, write.channel) + ": " + error + "; nothing was sent");
            all_good = false;
            continue;
        }
        // A channel assigned twice is planned twice and written in that order.
        writes.push_back(write);
    }
    return all_good;
}

int Write(const WriteOptions& options) {
    DeviceSession started;
    int status = started.Load(options.device, options.session);
    std::vector<PlannedWrite> writes;
    if (status == kExitDone && !ReadAssignments(options, started.device, writes)) {
        status = kExitUsage;
    }
    if (status == kExitDone) {
        status = started.Connect("write");
    }
    if (status != kExitDone) {
        return status;
    }
    bool all_silent = true;
    for (const auto& write : writes) {
        // A failed write does not stop the ones after it.
        const int rc = started.session.Write(write.channel, write.value);
        std::printf("%s = %s: %s\n", ChannelLabel(started.device, write.channel).c_str(),
                    fieldlink_tools::TerminalText(write.text).c_str(),
                    fieldlink_tools::DescribeResult(rc).c_str());
        // The failure sticks: results 0, 1005, 0 still end in kExitDriverFailed.
        status = rc != 0 ? kExitDriverFailed : status;
        all_silent = all_silent && rc == kNoReply;
    }
    // The hint needs kNoReply from all writes; a single other result, even an error, holds it
    // back.
    if (all_silent && !writes.empty()) {
        Complain(started.SilenceHint());
    }
    return status;
}

} // namespace

void AddWriteCommand(CLI::App& app, int& exit_code) {
    // Shared with the callback, which keeps the options alive after this function returns; the
    // parser stores into their fields.
    auto options = std::make_shared<WriteOptions>();
    CLI::App* command =
        app.add_subcommand("write", "Write values to channels, as the host writes an output.");
    const std::string command_about =
        "Write one or more channels through the driver's channel write, in the order given. "
        "A channel is named by its \"name\" in the device file or by its number as #5 (a plain "
        "5 works too, since no name may be a number). The value is "
        "read by the channel's value type: a whole number (decimal or 0x...), on/off or "
        "true/false for bit channels, a number for double channels, the text itself for "
        "text channels. Every value is checked against its channel's type before anything is "
        "sent (integer ranges, BCD digits, a finite float, the text's bytes); a value that "
        "does not fit, or a channel that is read only (access ro, or an area without a write "
        "function), is refused with exit status 2. Each write prints the driver's result "
        "code.";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("assignments", options->assignments, "CHANNEL=VALUE ...")->required();
    AddSessionOptions(*command, options->session);
    command->footer(
        command_about + "\n\n" +
        "Example:\n  fieldlink write pump.json --port /dev/ttyUSB0 setpoint=1200 "
        "pump_on=on label=\"Pump 2\"\n\nExit status: 0 when every write answered 0, 1 when "
        "one failed, 2 for bad options, files or values.");
    // exit_code is held by reference and so has to outlive the parse; main returns it afterwards.
    command->callback([options, &exit_code] { exit_code = Write(*options); });
}

} // namespace fieldlink_cli
