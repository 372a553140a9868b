#pragma once

// Manual pages and bash completion, made from the same option definitions
// that --help prints, so that neither can drift from the tool.

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace fieldlink_cli {

// Hidden top-level options: --man-pages DIR writes fieldlink.1 and one
// fieldlink-COMMAND.1 per command; --bash-completion prints the script.
void AddDocumentOptions(CLI::App& app);

bool WriteManPages(const CLI::App& app, const std::string& dir, std::string& error);
std::string BashCompletion(const CLI::App& app);

// What both take from the definitions.
std::vector<const CLI::App*> VisibleCommands(const CLI::App& app);
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command, bool positional);
bool TakesValue(const CLI::Option& option);
// "--port", "-o, --output"
std::string OptionNames(const CLI::Option& option, const std::string& separator);
// Members of a check such as {7,8}, empty when there is none.
std::vector<std::string> CheckMembers(const CLI::Option& option);

} // namespace fieldlink_cli
