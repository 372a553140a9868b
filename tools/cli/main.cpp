// fieldlink: the command line for integrators of the fieldlink driver.

#include "tools/cli/cli_common.h"

int main(int argc, char** argv) {
    CLI::App app{"fieldlink: try the Modbus RTU driver plug-in on a serial line, the way the "
                 "host runs it, and work with its device files."};
    app.require_subcommand(1);
    app.footer("Run 'fieldlink COMMAND --help' for the options of a command.");
    int exit_code = 0;
    fieldlink_cli::AddRunCommand(app, exit_code);
    fieldlink_cli::AddWriteCommand(app, exit_code);
    fieldlink_cli::AddExecCommand(app, exit_code);
    fieldlink_cli::AddPlanCommand(app, exit_code);
    fieldlink_cli::AddBlobCommand(app, exit_code);
    fieldlink_cli::AddSimCommand(app, exit_code);
    CLI11_PARSE(app, argc, argv);
    return exit_code;
}
