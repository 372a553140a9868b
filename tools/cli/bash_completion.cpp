// The bash completion script, written from the commands' definitions: their
// names, options and positionals, and the link table's rates and parities.

#include <sstream>

#include "tools/cli/cli_docs.h"
#include "tools/serial/link_settings.h"

namespace fieldlink_cli {

namespace {

// Joins with single spaces, where compgen -W splits the list again, so a word that holds a space
// would be offered as two. An empty list gives an empty string.
std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// Stream formatting drops trailing zeros: 1.0 becomes "1" and 1.5 stays "1.5", where
// std::to_string would give "1.500000".
std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The words an option's value can be, when the definitions name them.
std::vector<std::string> ValueWords(const CLI::Option& option) {
    std::vector<std::string> words;
    // Rates, parities and stop bits are read from the link table, so a new entry there is offered
    // without a change here. For other options the list may stay empty; WriteValueCases then goes
    // by the kind of value.
    if (option.check_lname("baud")) {
        for (int i = 0; i < fieldlink_tools::kBaudRateCount; ++i) {
            words.push_back(std::to_string(fieldlink_tools::BaudRateAt(i)));
        }
        words.push_back(std::to_string(fieldlink_tools::kStandard57600));
    } else if (option.check_lname("parity")) {
        for (int i = 0; i < fieldlink_tools::kParityCount; ++i) {
            words.emplace_back(fieldlink_tools::ParityName(i));
        }
    } else if (option.check_lname("stop-bits")) {
        for (int i = 0; i < fieldlink_tools::kStopBitsCount; ++i) {
            words.push_back(Number(fieldlink_tools::StopBitsAt(i)));
        }
    } else {
        words = CheckMembers(option);
    }
    return words;
}

// A case branch completing the value of each option that takes one.
void WriteValueCases(std::ostream& out, const CLI::App& command) {
    // The generated case tests the word before the cursor. Each branch ends in return, so after an
    // option that takes a value neither options nor commands are offered. If no option takes one,
    // the case has no branches, which bash accepts.
    out << "        case $prev in\n";
    for (const CLI::Option* option : VisibleOptions(command, false)) {
        if (!TakesValue(*option)) {
            continue;
        }
        // The "|" between the names makes them alternatives of one case pattern.
        out << "        " << OptionNames(*option, "|") << ")\n";
        const std::vector<std::string> words = ValueWords(*option);
        if (!words.empty()) {
            out << "            COMPREPLY=($(compgen -W \"" << Join(words) << "\" -- \"$cur\"))\n";
        } else if (option->check_lname("port")) {
            out << "            _fieldlink_ports\n";
        } else if (option->check_lname("plugin")) {
            out << "            _filedir so\n";
        } else if (option->check_lname("web")) {
            out << "            _filedir -d\n";
        } else if (option->get_type_name().rfind("TEXT", 0) != 0) {
            // rfind from position 0 matches only at the start, so a type name with TEXT further
            // along lands here as well. The empty reply keeps file names from being offered.
            out << "            COMPREPLY=()\n"; // a number
        } else {
            out << "            _filedir\n";
        }
        out << "            return ;;\n";
    }
    out << "        esac\n";
}

std::vector<std::string> OptionWords(const CLI::App& command) {
    // CLI11 keeps the names without their dashes, so they are put back: two for a long name, one
    // for a short one.
    std::vector<std::string> words;
    for (const CLI::Option* option : VisibleOptions(command, false)) {
        for (const auto& name : option->get_lnames()) {
            words.push_back("--" + name);
        }
        for (const auto& name : option->get_snames()) {
            words.push_back("-" + name);
        }
    }
    return words;
}

std::vector<std::string> CommandWords(const CLI::App& app) {
    std::vector<std::string> words;
    for (const CLI::App* command : VisibleCommands(app)) {
        words.push_back(command->get_name());
    }
    return words;
}

// Options, then subcommands, then positionals: device and station files
// (JSON) or any file.
void WriteCommand(std::ostream& out, const CLI::App& command, const std::string& key) {
    // The key is quoted because a subcommand's key is two words, and a bare space would break the
    // case pattern.
    out << "    \"" << key << "\")\n";
    WriteValueCases(out, command);
    out << "        if [[ $cur == -* ]]; then\n"
        << "            COMPREPLY=($(compgen -W \"" << Join(OptionWords(command))
        << "\" -- \"$cur\"))\n";
    // At most one else may follow the generated if. Subcommands take it when there are some, and
    // the positionals below only when there are none; with neither, a word that isn't an option
    // gets no suggestions.
    if (!VisibleCommands(command).empty()) {
        out << "        else\n"
            << "            COMPREPLY=($(compgen -W \"" << Join(CommandWords(command))
            << "\" -- \"$cur\"))\n";
    }
    const auto positionals = VisibleOptions(command, true);
    if (!positionals.empty() && VisibleCommands(command).empty()) {
        // The choice hangs on the help text: "JSON" in the first positional's description limits
        // the suggestions to .json files and folders. Rewording that description changes the
        // completion.
        const bool json = positionals.front()->get_description().find("JSON") != std::string::npos;
        out << "        else\n            _filedir" << (json ? " json" : "") << "\n";
    }
    out << "        fi\n        ;;\n";
}

} // namespace

std::string BashCompletion(const CLI::App& app) {
    std::ostringstream out;
    // _init_completion and _filedir come from the bash-completion package; the first fills cur,
    // prev, words and cword. In _fieldlink_ports a slash in $cur hands over to file completion,
    // otherwise the matching device nodes are offered.
    out << "# bash completion for fieldlink, made by 'fieldlink --bash-completion'\n"
        << "# from the option definitions that --help prints.\n\n"
        << "_fieldlink_ports() {\n"
        << "    if [[ $cur == */* ]]; then\n        _filedir\n    else\n"
        << "        COMPREPLY=($(compgen -W \"$(compgen -G '/dev/tty[UAS]*'; "
           "compgen -G '/dev/fieldlink-*')\" -- \"$cur\"))\n"
        << "    fi\n}\n\n"
        << "_fieldlink() {\n"
        << "    local cur prev words cword\n"
        << "    _init_completion || return\n"
        << "    local key=\"\" nested=no i\n"
        << "    # the command word, and a subcommand word after it\n"
        << "    for ((i = 1; i < cword; i++)); do\n"
        << "        [[ ${words[i]} == -* ]] && continue\n"
        << "        if [[ -z $key ]]; then\n"
        << "            key=${words[i]}\n"
        << "        elif [[ $nested == no ]]; then\n"
        << "            case \"$key ${words[i]}\" in\n";
    // Only known pairs of command and subcommand extend the key, so a file name after a command
    // leaves it alone. For a command "a" with a subcommand "b", the words "a --x b" give the key
    // "a b"; nested=yes then keeps later words out.
    for (const CLI::App* command : VisibleCommands(app)) {
        for (const CLI::App* sub : VisibleCommands(*command)) {
            out << "            \"" << command->get_name() << " " << sub->get_name()
                << "\") key=\"$key ${words[i]}\" nested=yes ;;\n";
        }
    }
    out << "            esac\n"
        << "        fi\n"
        << "    done\n"
        << "    case \"$key\" in\n";
    // One branch per key the loop above can build from known words: the command alone, and the
    // command with each subcommand. Deeper levels get no branch.
    for (const CLI::App* command : VisibleCommands(app)) {
        WriteCommand(out, *command, command->get_name());
        for (const CLI::App* sub : VisibleCommands(*command)) {
            WriteCommand(out, *sub, command->get_name() + " " + sub->get_name());
        }
    }
    // Reached while no command word is complete, with an empty key, and for a word that names no
    // command.
    out << "    *)\n"
        << "        if [[ $cur == -* ]]; then\n"
        << "            COMPREPLY=($(compgen -W \"" << Join(OptionWords(app))
        << "\" -- \"$cur\"))\n"
        << "        else\n"
        << "            COMPREPLY=($(compgen -W \"" << Join(CommandWords(app))
        << "\" -- \"$cur\"))\n"
        << "        fi\n"
        << "        ;;\n"
        << "    esac\n"
        << "}\n"
        << "complete -F _fieldlink fieldlink\n";
    return out.str();
}

} // namespace fieldlink_cli
