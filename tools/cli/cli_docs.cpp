/*
 * Adds the hidden options that write the documentation, and reads from CLI11's definitions what
 * the pages and the completion script need. An empty group marks a command or option as hidden,
 * and the two listing functions leave those out.
 */
#include "tools/cli/cli_docs.h"

#include <cstdio>

namespace fieldlink_cli {

void AddDocumentOptions(CLI::App& app) {
    // an empty group hides them from --help, the pages and the completion
    app.add_option_function<std::string>(
           "--man-pages",
           [&app](const std::string& dir) {
               std::string error;
               // Both callbacks end the parse by throwing: CLI11 turns Success into exit status 0
               // and this RuntimeError into 1.
               if (!WriteManPages(app, dir, error)) {
                   throw CLI::RuntimeError(error, 1);
               }
               throw CLI::Success();
           },
           "write the manual pages into DIR")
        ->group("");
    app.add_flag_callback(
           "--bash-completion",
           [&app]() {
               std::fputs(BashCompletion(app).c_str(), stdout);
               throw CLI::Success();
           },
           "print the bash completion script")
        ->group("");
}

std::vector<const CLI::App*> VisibleCommands(const CLI::App& app) {
    return app.get_subcommands(
        [](const CLI::App* command) { return !command->get_group().empty(); });
}

// An option declared both by position and by name is listed among the positional ones only.
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command, bool positional) {
    return command.get_options([positional](const CLI::Option* option) {
        return !option->get_group().empty() && option->get_positional() == positional &&
               (positional || option->nonpositional());
    });
}

// A plain flag expects no items, so its maximum is 0.
bool TakesValue(const CLI::Option& option) {
    return option.get_items_expected_max() > 0;
}

// CLI11 keeps names without dashes, so they are added here, short names first: o and output with
// ", " give "-o, --output".
std::string OptionNames(const CLI::Option& option, const std::string& separator) {
    std::string names;
    for (const auto& name : option.get_snames()) {
        names += (names.empty() ? "-" : separator + "-") + name;
    }
    for (const auto& name : option.get_lnames()) {
        names += (names.empty() ? "--" : separator + "--") + name;
    }
    return names;
}

std::vector<std::string> CheckMembers(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    const size_t open = type.find('{');
    const size_t close = type.find('}', open);
    std::vector<std::string> members;
    if (open == std::string::npos || close == std::string::npos) {
        return members;
    }
    std::string member;
    // The loop runs up to and including the closing brace, which ends the last member: "{7,8}"
    // gives "7" and "8".
    for (size_t i = open + 1; i <= close; ++i) {
        if (type[i] == ',' || type[i] == '}') {
            members.push_back(member);
            member.clear();
        } else {
            member += type[i];
        }
    }
    return members;
}

} // namespace fieldlink_cli
