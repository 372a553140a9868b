// fieldlink: the command line for integrators of the fieldlink driver.

#include <cstring>

#include "tools/cli/cli_common.h"

namespace {

// The command names, for a command line that gave none or a wrong one.
std::string CommandList(const CLI::App& app) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

// A parse error in the tool's own words where the library's say little;
// empty to leave the library's.
std::string OwnWords(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    const std::string name = error.get_name();
    if (name == "RequiredError" && app.get_subcommands().empty()) {
        if (argc > 1 && argv[1][0] != '-') {
            return std::string(argv[1]) + " is not a command; the commands are " +
                   CommandList(app) + " (fieldlink --help says what each does)";
        }
        return "give a command: " + CommandList(app) + " (fieldlink --help says what each does)";
    }
    static const char kConvert[] = "Could not convert: ";
    const std::string what = error.what();
    if (name == "ConversionError" && what.rfind(kConvert, 0) == 0) {
        // "Could not convert: --baud = 9600,19200"
        const std::string rest = what.substr(std::strlen(kConvert));
        const size_t equals = rest.find(" = ");
        if (equals == std::string::npos) {
            return std::string();
        }
        const std::string option = rest.substr(0, equals);
        const std::string value = rest.substr(equals + 3);
        std::string text = option + " " + value + " is not a number";
        const auto parsed = app.get_subcommands();
        const std::string command = parsed.empty() ? "" : parsed.front()->get_name();
        if (value.find(',') != std::string::npos) {
            text +=
                command == "scan" ? "" : "; " + command + " takes one value (scan tries a list)";
        }
        return text;
    }
    return std::string();
}

} // namespace
#include "tools/cli/cli_docs.h"

int main(int argc, char** argv) {
    CLI::App app{"fieldlink: try the Modbus RTU driver plug-in on a serial line, the way the "
                 "host runs it, and work with its device files."};
    // the plug-in too: an installed tool shows that it found its own
    app.set_version_flag("--version", std::string("fieldlink " FIELDLINK_VERSION ", plug-in ") +
                                          fieldlink_tools::PluginLibrary::DefaultPath());
    app.require_subcommand(1);
    app.footer("Run 'fieldlink COMMAND --help' for the options of a command.");
    int exit_code = 0;
    fieldlink_cli::AddReadCommand(app, exit_code);
    fieldlink_cli::AddScanCommand(app, exit_code);
    fieldlink_cli::AddProbeCommand(app, exit_code);
    fieldlink_cli::AddRunCommand(app, exit_code);
    fieldlink_cli::AddWriteCommand(app, exit_code);
    fieldlink_cli::AddExecCommand(app, exit_code);
    fieldlink_cli::AddPlanCommand(app, exit_code);
    fieldlink_cli::AddBlobCommand(app, exit_code);
    fieldlink_cli::AddSimCommand(app, exit_code);
    fieldlink_cli::AddServeCommand(app, exit_code);
    fieldlink_cli::AddDocumentOptions(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const std::string own = e.get_exit_code() == 0 ? "" : OwnWords(app, e, argc, argv);
        if (own.empty()) {
            return app.exit(e) == 0 ? 0 : 2; // 0 for --help
        }
        fieldlink_cli::Complain(own);
        return 2;
    } catch (const std::exception& e) {
        fieldlink_cli::Complain(e.what());
        return 1;
    }
    return exit_code;
}
