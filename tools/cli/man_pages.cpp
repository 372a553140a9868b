// Manual pages in man(7) from the commands' definitions: the synopsis and the
// options from the options themselves, the description, examples and exit
// status from the text --help prints under the options.

#include <cctype>
#include <fstream>
#include <sstream>

#include "tools/cli/cli_common.h"
#include "tools/cli/cli_docs.h"

namespace fieldlink_cli {

namespace {

// Text as man shows it: backslashes kept, no line read as a request.
std::string Escape(const std::string& text) {
    // Backslashes are replaced first, so that the guard added below keeps its own. Just the first
    // character is tested for the guard, so the text has to be a single line: .profile becomes
    // \&.profile.
    std::string out;
    for (const char c : text) {
        out += c == '\\' ? std::string("\\e") : std::string(1, c);
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out = "\\&" + out;
    }
    return out;
}

// Words typed as they stand: minus signs, not hyphens.
std::string Literal(const std::string& text) {
    // Escape has to run before the minus signs are marked, or the new backslashes would be escaped
    // in turn: --baud becomes \-\-baud.
    std::string out;
    for (const char c : Escape(text)) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

std::string Uppercase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// For the NAME line, which carries a phrase and not a sentence; one period goes, and empty text
// passes.
std::string WithoutPeriod(std::string text) {
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The plug-in an installed tool loads, in place of the build tree's.
std::string InstalledPlugin() {
    // Resolves the path by its text alone, without looking at the disk: /usr/bin/../lib/x.so ends
    // as /usr/lib/x.so.
    std::vector<std::string> parts;
    std::stringstream path(std::string(FIELDLINK_INSTALL_BINDIR "/") + FIELDLINK_INSTALLED_PLUGIN);
    for (std::string part; std::getline(path, part, '/');) {
        if (part == "..") {
            // At the root there is nothing to go up from, so the step is dropped.
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string joined;
    for (const auto& part : parts) {
        joined += "/" + part;
    }
    return joined;
}

// A command's footer text sorted by where the page puts it; description keeps one inner vector per
// paragraph, so that line breaks and indents survive until WriteParagraphs.
struct Footer {
    std::vector<std::vector<std::string>> description;
    std::vector<std::string> examples; // "  fieldlink ..." lines and their lead-ins
    std::string exit_status;
};

// Cuts the text at blank lines and sorts the paragraphs by how their first line begins: "Exit
// status:" and "Example" have their own places, anything else is description. For the write
// command that gives one paragraph of description, two example lines and the status text.
Footer SplitFooter(const std::string& text) {
    Footer footer;
    std::vector<std::string> paragraph;
    auto flush = [&footer, &paragraph]() {
        if (paragraph.empty()) {
            return;
        }
        const std::string& first = paragraph.front();
        if (first.rfind("Exit status:", 0) == 0) {
            // Just the first line of the paragraph is kept, so the status text has to stand on one
            // line.
            footer.exit_status = first.substr(first.find(':') + 1);
            while (!footer.exit_status.empty() && footer.exit_status.front() == ' ') {
                footer.exit_status.erase(0, 1);
            }
        } else if (first.rfind("Example", 0) == 0) {
            footer.examples.insert(footer.examples.end(), paragraph.begin(), paragraph.end());
        } else {
            footer.description.push_back(paragraph);
        }
        // first refers into paragraph, so the clearing comes last.
        paragraph.clear();
    };
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            flush();
        } else {
            paragraph.push_back(line);
        }
    }
    // The last paragraph may have no blank line after it to end it.
    flush();
    return footer;
}

// Lines indented by two spaces or more are set as typed, the others are filled by man; literal
// tells which mode is open.
void WriteParagraphs(std::ostream& out, const std::vector<std::vector<std::string>>& paragraphs) {
    for (const auto& paragraph : paragraphs) {
        out << ".PP\n";
        bool literal = false;
        for (const auto& line : paragraph) {
            const bool indented = line.rfind("  ", 0) == 0;
            // Requests are written where the mode changes, so neighbouring indented lines share
            // one block.
            if (indented != literal) {
                out << (indented ? ".RS 2\n.nf\n" : ".fi\n.RE\n");
                literal = indented;
            }
            out << (indented ? Literal(line.substr(2)) : Escape(line)) << "\n";
        }
        // A paragraph that ends indented still has its block open, and the next one would inherit
        // it.
        if (literal) {
            out << ".fi\n.RE\n";
        }
    }
}

void WriteOption(std::ostream& out, const CLI::Option& option) {
    out << ".TP\n";
    if (option.get_positional()) {
        out << "\\fI" << Escape(option.get_name(true)) << "\\fR";
    } else {
        out << "\\fB" << Literal(OptionNames(option, ", ")) << "\\fR";
        if (TakesValue(option)) {
            out << " \\fI" << Escape(option.get_type_name()) << "\\fR";
        }
    }
    if (option.get_items_expected_max() > 1) {
        out << " ...";
    }
    out << "\n" << Escape(option.get_description());
    std::string value = option.get_default_str();
    if (!value.empty()) {
        // Compared as text with DefaultPath, so a default that differs in any way is printed as it
        // is.
        if (value == fieldlink_tools::PluginLibrary::DefaultPath()) {
            value = InstalledPlugin();
        }
        out << " (default: " << Literal(value) << ")";
    }
    if (option.get_required()) {
        out << " (required)";
    }
    for (const CLI::Option* other : option.get_excludes()) {
        out << " (not with \\fB" << Literal(OptionNames(*other, ", ")) << "\\fR)";
    }
    out << "\n";
}

void WriteOptions(std::ostream& out, const CLI::App& command) {
    for (const CLI::Option* option : VisibleOptions(command, true)) {
        WriteOption(out, *option);
    }
    for (const CLI::Option* option : VisibleOptions(command, false)) {
        WriteOption(out, *option);
    }
}

// words is the full command as typed. For write the line reads "fieldlink write [OPTIONS] device
// assignments ...", without brackets around the two arguments because both are required.
std::string Synopsis(const CLI::App& command, const std::string& words) {
    std::string synopsis = "\\fB" + Literal(words) + "\\fR";
    if (!VisibleCommands(command).empty()) {
        synopsis += " \\fICOMMAND\\fR";
    }
    synopsis += " [\\fIOPTIONS\\fR]";
    for (const CLI::Option* option : VisibleOptions(command, true)) {
        const std::string name = "\\fI" + Escape(option->get_name(true)) + "\\fR" +
                                 (option->get_items_expected_max() > 1 ? " ..." : "");
        synopsis += " " + (option->get_required() ? name : "[" + name + "]");
    }
    return synopsis;
}

void WriteExamples(std::ostream& out, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (line.rfind("  ", 0) == 0) {
            // filled, so that a long command breaks at a space
            out << ".RS 2\n" << Literal(line.substr(2)) << "\n.RE\n";
        } else {
            // "Example, what it shows:" keeps what it shows as a lead-in
            const size_t comma = line.find(", ");
            out << ".PP\n";
            // A comma after the colon belongs to the text and does not count. From "Example, two
            // channels:" the page gets "two channels:", while a plain "Example:" leaves just the
            // paragraph break.
            if (comma != std::string::npos && comma < line.find(':')) {
                out << Escape(line.substr(comma + 2)) << "\n";
            }
        }
    }
}

// Stands in on pages whose footer gives no exit status, and on the main page.
const char* kExitStatus = "0 when the command did its work, 1 when a driver call failed, 2 for "
                          "bad options or files (nothing was sent).";

// Goes down one level. The footer of a subcommand is not printed here; WritePage adds its examples
// to those of the whole page.
void WriteSubcommands(std::ostream& out, const CLI::App& command, const std::string& words) {
    for (const CLI::App* sub : VisibleCommands(command)) {
        out << ".SS " << Literal(words + " " + sub->get_name()) << "\n"
            << Synopsis(*sub, words + " " + sub->get_name()) << "\n.PP\n"
            << Escape(sub->get_description()) << "\n";
        WriteOptions(out, *sub);
    }
}

// "fieldlink write" becomes "fieldlink-write", which has to match the file names WriteManPages
// builds, as the cross references use it.
std::string PageName(const std::string& words) {
    std::string name = words;
    for (char& c : name) {
        c = c == ' ' ? '-' : c;
    }
    return name;
}

void WriteHead(std::ostream& out, const std::string& name, const std::string& what) {
    // Uppercase can run over the result of Literal because the escape for a minus sign has no
    // letter in it. The .nh and .ad l requests stop man from hyphenating words and stretching
    // lines.
    out << ".\\\" made by 'fieldlink --man-pages' from the option definitions\n"
        << ".TH " << Uppercase(Literal(name))
        << " 1 \"\" \"fieldlink " FIELDLINK_VERSION "\" \"User Commands\"\n"
        << ".nh\n.ad l\n.SH NAME\n"
        << Literal(name) << " \\- " << Escape(WithoutPeriod(what)) << "\n";
}

void WritePage(std::ostream& out, const CLI::App& command, const std::string& words) {
    // A copy that can be added to: subcommands get no pages of their own, so their examples follow
    // the command's.
    Footer footer = SplitFooter(command.get_footer());
    for (const CLI::App* sub : VisibleCommands(command)) {
        const Footer own = SplitFooter(sub->get_footer());
        footer.examples.insert(footer.examples.end(), own.examples.begin(), own.examples.end());
    }
    WriteHead(out, PageName(words), command.get_description());
    out << ".SH SYNOPSIS\n" << Synopsis(command, words) << "\n";
    out << ".SH DESCRIPTION\n" << Escape(command.get_description()) << "\n";
    WriteParagraphs(out, footer.description);
    if (!VisibleCommands(command).empty()) {
        out << ".SH COMMANDS\n";
        WriteSubcommands(out, command, words);
    }
    out << ".SH OPTIONS\n";
    WriteOptions(out, command);
    out << ".SH EXIT STATUS\n"
        << Escape(footer.exit_status.empty() ? kExitStatus : footer.exit_status) << "\n";
    if (!footer.examples.empty()) {
        out << ".SH EXAMPLES\n";
        WriteExamples(out, footer.examples);
    }
    out << ".SH SEE ALSO\n\\fBfieldlink\\fR(1)\n";
}

void WriteMainPage(std::ostream& out, const CLI::App& app) {
    WriteHead(out, "fieldlink",
              "the Modbus RTU driver plug-in on a serial line, and its device files");
    out << ".SH SYNOPSIS\n\\fBfieldlink\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
        << ".br\n\\fBfieldlink \\-\\-version\\fR\n"
        << ".SH DESCRIPTION\n"
        << Escape(app.get_description()) << "\n";
    out << ".SH COMMANDS\n";
    for (const CLI::App* command : VisibleCommands(app)) {
        out << ".TP\n\\fB" << Literal(command->get_name()) << "\\fR\n"
            << Escape(command->get_description()) << " See \\fB"
            << Literal(PageName("fieldlink " + command->get_name())) << "\\fR(1).\n";
    }
    out << ".SH OPTIONS\n";
    WriteOptions(out, app);
    out << ".SH EXIT STATUS\n" << Escape(kExitStatus) << "\n";
    out << ".SH EXAMPLES\n.PP\nThe options of a command:\n.RS 2\n\\fBfieldlink read "
           "\\-\\-help\\fR\n.RE\n";
    // Takes the examples of the first command that has some, then stops.
    for (const CLI::App* command : VisibleCommands(app)) {
        const Footer footer = SplitFooter(command->get_footer());
        if (!footer.examples.empty()) {
            WriteExamples(out, footer.examples);
            break;
        }
    }
    out << ".SH FILES\n.TP\n"
        << Literal(InstalledPlugin()) << "\nthe driver plug-in the tool loads\n";
    out << ".SH SEE ALSO\n";
    // Empty for the first name, so commas stand between names and none trails.
    std::string separator;
    for (const CLI::App* command : VisibleCommands(app)) {
        out << separator << "\\fB" << Literal(PageName("fieldlink " + command->get_name()))
            << "\\fR(1)";
        separator = ",\n";
    }
    out << "\n";
}

} // namespace

// All pages are built in memory before the first file is opened. Writing stops at the first file
// that fails, and pages written before it stay. The directory has to exist, since opening a file
// does not create it.
bool WriteManPages(const CLI::App& app, const std::string& dir, std::string& error) {
    std::vector<std::pair<std::string, std::string>> pages;
    std::ostringstream main_page;
    WriteMainPage(main_page, app);
    pages.emplace_back("fieldlink", main_page.str());
    for (const CLI::App* command : VisibleCommands(app)) {
        std::ostringstream page;
        WritePage(page, *command, "fieldlink " + command->get_name());
        pages.emplace_back("fieldlink-" + command->get_name(), page.str());
    }
    for (const auto& [name, text] : pages) {
        const std::string path = dir + "/" + name + ".1";
        std::ofstream file(path);
        file << text;
        // A file that did not open fails here too, since its stream is already in a failed state.
        if (!file.flush()) {
            error = path + ": cannot write";
            return false;
        }
    }
    return true;
}

} // namespace fieldlink_cli
