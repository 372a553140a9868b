/*
 * Prints the read requests of one polling cycle without opening a line. Plan loads the device and
 * plug-in through DeviceSession::Load and stops short of Connect, settles the link parameters with
 * ResolveLink and hands all of them to PlanCollection. The blocks come out either as JSON or as a
 * table with one row per block, both ending with the cycle time. Times arrive in seconds and are
 * shown in milliseconds, so 0.0125 becomes 12.5.
 */
#include "tools/channel_values.h"
#include "tools/cli/cli_session.h"
#include "tools/collection_plan.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::AreaLabel;
using fieldlink_tools::ChannelLabel;

struct PlanOptions {
    std::string device;
    SessionOptions session;
    bool json = false;
};

// The first channel stands for the whole block. front() on an empty list would be undefined, so a
// block without channels shows "?".
std::string BlockArea(const fieldlink_tools::DeviceModel& device,
                      const fieldlink_tools::PlannedBlock& block) {
    return block.channels.empty() ? std::string("?") : AreaLabel(device, block.channels.front());
}

int Plan(const PlanOptions& options) {
    DeviceSession loaded;
    const int status = loaded.Load(options.device, options.session);
    if (status != kExitDone) {
        return status;
    }
    // A reference into loaded, which therefore has to live until the last row is printed.
    const fieldlink_tools::DeviceModel& device = loaded.device;
    fieldlink_tools::LinkSettings link;
    std::string error;
    if (!ResolveLink(options.session.line, device.link, link, error)) {
        Complain(error);
        return kExitUsage;
    }
    fieldlink_tools::CollectionPlan plan;
    // A failed plan ends with kExitDriverFailed and a link that cannot be resolved with
    // kExitUsage, so a calling script can tell the two apart.
    if (!fieldlink_tools::PlanCollection(loaded.plugin, device, link, plan, error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    if (options.json) {
        fieldlink_tools::Json blocks = fieldlink_tools::Json::array();
        for (const auto& block : plan.blocks) {
            // The JSON carries the channel numbers as they are; the table below turns them into
            // labels.
            blocks.push_back({{"area", BlockArea(device, block)},
                              {"function", block.function},
                              {"start", block.start},
                              {"quantity", block.quantity},
                              {"request_bytes", block.request_bytes},
                              {"reply_bytes", block.reply_bytes},
                              {"wire_ms", block.wire_seconds * 1000.0},
                              {"channels", block.channels}});
        }
        std::printf("%s\n", fieldlink_tools::Json{{"link", fieldlink_tools::Describe(link)},
                                                  {"blocks", blocks},
                                                  {"cycle_ms", plan.cycle_seconds * 1000.0}}
                                .dump(2)
                                .c_str());
        return 0;
    }
    std::printf("%5s  %-5s %3s %6s %8s %9s %8s  %s\n", "block", "area", "fc", "start", "quantity",
                "bytes", "wire ms", "channels");
    for (size_t i = 0; i < plan.blocks.size(); ++i) {
        const auto& block = plan.blocks[i];
        std::string channels;
        for (int channel : block.channels) {
            // The separator is empty before the first label and a blank from the second on, so the
            // list neither starts nor ends with one.
            channels += (channels.empty() ? "" : " ") + ChannelLabel(device, channel);
        }
        // Request and reply size share a column, 8 and 11 as "8+11"; joined in a string first, the
        // pair is padded as one.
        const std::string bytes =
            std::to_string(block.request_bytes) + "+" + std::to_string(block.reply_bytes);
        // The widths repeat those of the header line above, so a change to one needs the same
        // change in the other.
        std::printf("%5zu  %-5s %3d %6d %8d %9s %8.1f  %s\n", i, BlockArea(device, block).c_str(),
                    block.function, block.start, block.quantity, bytes.c_str(),
                    block.wire_seconds * 1000.0, channels.c_str());
    }
    std::printf("%zu blocks, %.1f ms on the wire per cycle at %s\n", plan.blocks.size(),
                plan.cycle_seconds * 1000.0, fieldlink_tools::Describe(link).c_str());
    return 0;
}

} // namespace

void AddPlanCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<PlanOptions>();
    CLI::App* command = app.add_subcommand(
        "plan", "Show the read requests the driver plans for one polling cycle (no port needed).");
    const std::string command_about =
        "The driver groups the referenced channels into blocks, one read request each. This "
        "loads the plug-in with a stand-in serial line that reports the link parameters and "
        "answers every request with zeros, and lists the requests of one round: area, Modbus "
        "function code, first register or coil, quantity, request and reply bytes, the time "
        "on the wire (both frames and their gaps at the link's rate) and the channels decoded "
        "from the reply.";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    // Options are added singly, since AddSessionOptions would also bring --station and --timeout;
    // the overrides thus stay empty.
    AddLinkOptions(*command, options->session.line);
    command->add_flag("--json", options->json, "the plan as JSON");
    AddStrictOption(*command, options->session.strict);
    AddPluginOption(*command, options->session.plugin);
    command->footer(command_about + "\n\n" + "Example:\n  fieldlink plan pump.json --baud 19200");
    command->callback([options, &exit_code] { exit_code = Plan(*options); });
}

} // namespace fieldlink_cli
