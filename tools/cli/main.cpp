// fieldlink: the command line for integrators of the fieldlink driver.

#include "tools/cli/cli_common.h"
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
        return app.exit(e) == 0 ? 0 : 2; // 0 for --help
    } catch (const std::exception& e) {
        fieldlink_cli::Complain(e.what());
        return 1;
    }
    return exit_code;
}
