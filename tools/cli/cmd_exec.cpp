/*
 * Runs script commands through the driver against an in-memory database and prints each result and
 * the variables afterwards. Exec loads the device and plug-in, then CollectVariables builds one
 * list from --var and from the names FindScriptNames finds in the commands, and CheckWrittenValues
 * tests values against their item types. Both run before Connect, so a refusal leaves the line
 * unopened. The same list then creates the variables in the session's database, where the commands
 * find them by name, and at the end selects what is printed.
 */
#include <cerrno>
#include <climits>
#include <sstream>

#include "tools/channel_values.h"
#include "tools/cli/cli_session.h"
#include "tools/cli/script_names.h"
#include "tools/devicefile/type_names.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::SlotJson;

// Base minus parse code, the form in which Exec compares it with the result of DevIOCtrl.
constexpr int kUnknownType = OrvaDrivers::kCommandFailedBase - OrvaDrivers::kParseUnknownType;
using fieldlink_tools::ValueText;

struct ExecOptions {
    std::string device;
    SessionOptions session;
    std::vector<std::string> commands;
    std::vector<std::string> variables;
    bool json = false;
};

// The type selects which of integer, number and text counts; the other two keep their defaults.
// The checks before the run skip a variable whose given is false, since its content is not settled
// until a command has run.
struct Variable {
    std::string name;
    DATATYPE type = DT_INT;
    int integer = 0;
    double number = 0.0;
    std::string text;
    bool given = false; // --var NAME=TYPE:VALUE
};

// name=type[:value]
bool ParseVariable(const std::string& text, Variable& variable) {
    // The first '=' and then the first ':' behind it split the text, so a value may hold both
    // characters: t=text:a=b:c gives name t, type text and value a=b:c.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        Complain("--var " + text + ": write NAME=TYPE or NAME=TYPE:VALUE");
        return false;
    }
    variable.name = text.substr(0, equals);
    const std::string rest = text.substr(equals + 1);
    const size_t colon = rest.find(':');
    const std::string type = rest.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (!fieldlink_tools::ValueTypeOf(type, variable.type)) {
        Complain("--var " + text + ": the type is int, double or text");
        return false;
    }
    variable.given = colon != std::string::npos;
    // Text is taken as it stands and an empty value keeps the zero default, so the number parsing
    // below has at least one character to read. a=int: therefore counts as given, with value 0.
    if (variable.type == DT_TEXT || value.empty()) {
        variable.text = value;
        return true;
    }
    char* end = nullptr;
    if (variable.type == DT_DOUBLE) {
        variable.number = std::strtod(value.c_str(), &end);
    } else {
        // strtoll sets errno on overflow but does not clear it, so a leftover ERANGE would refuse
        // a good value. Base 0 also takes 0x10 as 16 and 010 as 8.
        errno = 0;
        const long long whole = std::strtoll(value.c_str(), &end, 0);
        // The range is tested on the long long, before the cast to int could change the value:
        // 2147483648 is refused here.
        if (errno == ERANGE || whole < INT_MIN || whole > INT_MAX) {
            Complain("--var " + text + ": " + value + " is outside the 32 bits of an int");
            return false;
        }
        variable.integer = static_cast<int>(whole);
    }
    // Anything left after the number is refused, as in 12x; a value without digits leaves end at
    // its first character and fails the same way.
    if (end == nullptr || *end != '\0') {
        Complain("--var " + text + ": " + value + " is not a " +
                 (variable.type == DT_DOUBLE ? "number" : "whole number"));
        return false;
    }
    return true;
}

void CreateVariable(const Variable& variable, testbed::MemoryRtdb& database) {
    if (variable.type == DT_TEXT) {
        database.CreateText(variable.name, variable.text);
    } else if (variable.type == DT_DOUBLE) {
        database.CreateDouble(variable.name, variable.number);
    } else {
        database.CreateInt(variable.name, variable.integer);
    }
}

bool Declared(const std::vector<Variable>& variables, const std::string& name) {
    for (const auto& variable : variables) {
        if (variable.name == name) {
            return true;
        }
    }
    return false;
}

// The --var declarations, then every name the commands read into that none
// declares, with the type its item implies; false when a write takes its
// value from a name nothing declares.
bool CollectVariables(const ExecOptions& options, std::vector<Variable>& variables) {
    for (const auto& text : options.variables) {
        Variable variable;
        if (!ParseVariable(text, variable)) {
            return false;
        }
        variables.push_back(variable);
    }
    // The list takes every input name at first. The test waits until all commands are scanned, so
    // a name written by an early command may be one that a later command reads into.
    std::vector<std::pair<std::string, std::string>> missing; // command, name
    for (const auto& command : options.commands) {
        const ScriptNames names = FindScriptNames(command);
        for (const auto& output : names.outputs) {
            if (!Declared(variables, output.name)) {
                // The first command to name an output settles its type, since Declared finds it
                // from then on; a --var of the same name comes before both.
                Variable variable;
                variable.name = output.name;
                variable.type = output.type;
                variables.push_back(variable);
            }
        }
        for (const auto& input : names.inputs) {
            missing.emplace_back(command, input);
        }
    }
    // The loop goes on after a miss, so that one run reports every undeclared name.
    bool all_declared = true;
    for (const auto& [command, name] : missing) {
        if (!Declared(variables, name)) {
            Complain(command + ": " + name +
                     " is neither a number nor a variable; declare it with " + "--var " + name +
                     "=int|double|text:VALUE (nothing was sent)");
            all_declared = false;
        }
    }
    return all_declared;
}

// Returns the first match or null. The pointer leads into the vector and holds as long as that is
// not changed.
const Variable* FindVariable(const std::vector<Variable>& variables, const std::string& name) {
    for (const auto& variable : variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

// strtod must use up the whole text, so 2.5 and 1e3 are numbers while 2.5x and an empty text are
// not. number is overwritten even when the answer is false.
bool IsNumber(const std::string& text, double& number) {
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// A value of an item of this type, as write would check it for a channel of
// the type; empty when it fits, or when only the run can tell (a variable a
// read fills, a type the driver itself refuses).
std::string CheckWritten(const std::string& type, const std::string& value,
                         const std::vector<Variable>& variables) {
    const int code = fieldlink_tools::TypeCode(type);
    if (code < 0) {
        return std::string();
    }
    double number = 0.0;
    std::string named;
    if (!IsNumber(value, number)) {
        const Variable* variable = FindVariable(variables, value);
        // An unknown variable, one without a given value and a text have no number to test yet, so
        // they pass unchecked.
        if (variable == nullptr || !variable->given || variable->type == DT_TEXT) {
            return std::string();
        }
        // A double holds each 32-bit int exactly, so both types can go through the same check
        // without rounding.
        number = variable->type == DT_DOUBLE ? variable->number : variable->integer;
        named = value + ": ";
    }
    const std::string error = fieldlink_tools::CheckNumber(code, number);
    return error.empty() ? error : named + error;
}

// The values of a block's text, "[WUB][DF]" and "1,2.5", each by its type in turn.
std::string CheckBlock(const std::string& types, const std::string& source,
                       const std::vector<Variable>& variables) {
    std::vector<std::string> names;
    for (size_t open = types.find('['); open != std::string::npos;
         open = types.find('[', open + 1)) {
        // An unclosed bracket leaves the list of types incomplete, so the block passes unchecked.
        const size_t close = types.find(']', open);
        if (close == std::string::npos) {
            return std::string();
        }
        // For [WUB][DF] the first pass has open 0 and close 4, which cuts out WUB; the next search
        // starts behind that '[' and finds DF.
        names.push_back(types.substr(open + 1, close - open - 1));
    }
    const Variable* variable = FindVariable(variables, source);
    if (names.empty() || variable == nullptr || !variable->given || variable->type != DT_TEXT) {
        return std::string();
    }
    // values separated by ',', rows by CR LF
    std::string text = variable->text;
    // Each CR and LF becomes a comma, so two rows "1,2" and "3,4" turn into "1,2,,3,4"; the empty
    // piece between them is skipped below and not counted.
    for (char& c : text) {
        c = c == '\r' || c == '\n' ? ',' : c;
    }
    std::stringstream values(text);
    std::string value;
    for (size_t i = 0; std::getline(values, value, ',');) {
        if (value.empty()) {
            continue;
        }
        ++i;
        double number = 0.0;
        // i counts the values from 1 and the types repeat: with WUB and DF, value 1 takes index 0,
        // value 2 index 1 and value 3 index 0 again.
        const std::string type = names[(i - 1) % names.size()];
        const int code = fieldlink_tools::TypeCode(type);
        if (code >= 0 && IsNumber(value, number)) {
            const std::string error = fieldlink_tools::CheckNumber(code, number);
            if (!error.empty()) {
                return source + " value " + std::to_string(i) + ": " + error;
            }
        }
    }
    return std::string();
}

// Every value a write sends, checked against its item's type as write checks
// a channel's, before any command goes out.
bool CheckWrittenValues(const ExecOptions& options, const std::vector<Variable>& variables) {
    // Errors do not end the loops, so each bad write is reported before the false goes back to
    // Exec.
    bool all_good = true;
    for (const auto& command : options.commands) {
        for (const auto& written : FindScriptNames(command).written) {
            // A '[' in the type marks a block, whose value is looked up as a text variable; other
            // types carry a single number or name.
            const std::string error = written.type.find('[') != std::string::npos
                                          ? CheckBlock(written.type, written.value, variables)
                                          : CheckWritten(written.type, written.value, variables);
            if (!error.empty()) {
                Complain(command + ": " + error + "; nothing was sent");
                all_good = false;
            }
        }
    }
    return all_good;
}

// "BIT" names a coil in device files only; say so when a script used it.
bool NamesBit(const std::string& text) {
    // Upper makes the search ignore case. The character after the match must not be a letter or
    // digit, so "BIT)" counts and "BITS" does not; the cast keeps isalnum within the range it
    // accepts.
    const std::string upper = fieldlink_tools::Upper(text);
    const size_t at = upper.find("BIT");
    return at != std::string::npos &&
           (at + 3 == upper.size() || std::isalnum(static_cast<unsigned char>(upper[at + 3])) == 0);
}

// Line breaks shown as \r and \n, so that a table stays on one line.
std::string Escaped(const std::string& text) {
    // A NUL ends the output, so whatever follows it in the text is not shown.
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\0') {
            break;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int Exec(const ExecOptions& options) {
    DeviceSession started;
    int status = started.Load(options.device, options.session);
    std::vector<Variable> variables;
    // The || skips CheckWrittenValues when CollectVariables fails, so values are checked against a
    // complete list of variables.
    if (status == kExitDone &&
        (!CollectVariables(options, variables) || !CheckWrittenValues(options, variables))) {
        status = kExitUsage;
    }
    if (status == kExitDone) {
        status = started.Connect("exec");
    }
    if (status != kExitDone) {
        return status;
    }
    fieldlink_tools::HostSession& session = started.session;
    // The variables have to exist before the first command runs, as the commands refer to them by
    // name.
    for (const auto& variable : variables) {
        CreateVariable(variable, session.database());
    }
    fieldlink_tools::Json results = fieldlink_tools::Json::array();
    for (const auto& text : options.commands) {
        const int rc = session.driver().DevIOCtrl(text.c_str());
        // One failure sticks: the remaining commands still run, but a 0 from a later one does not
        // turn the status back.
        status = rc != 0 ? kExitDriverFailed : status;
        if (options.json) {
            results.push_back({{"command", text},
                               {"result", rc},
                               {"meaning", fieldlink_tools::DescribeResult(rc)}});
        } else {
            std::printf("%s: %s\n", text.c_str(), fieldlink_tools::DescribeResult(rc).c_str());
        }
        // The result alone does not tell which type name was refused, so the hint also needs BIT
        // in the command text.
        if (rc == kUnknownType && NamesBit(text)) {
            Complain("BIT is a channel type of device files; a script names bits BT00..BT31, "
                     "and readp or writep in a coil area reads or writes coils whatever bit "
                     "name it is given");
        }
    }
    fieldlink_tools::Json values = fieldlink_tools::Json::object();
    for (const auto& variable : variables) {
        const auto* slot = session.database().Variable(variable.name);
        if (slot == nullptr) {
            continue;
        }
        const char* note = slot->stores == 0 ? " (not set)" : "";
        if (options.json) {
            values[variable.name] = SlotJson(slot);
        } else if (slot->type == DT_TEXT) {
            std::printf("  %s = \"%s\"%s\n", variable.name.c_str(), Escaped(slot->text).c_str(),
                        note);
        } else {
            std::printf("  %s = %s%s\n", variable.name.c_str(), ValueText(*slot).c_str(), note);
        }
    }
    // Under --json the results are held back until here, so standard output gets one object
    // instead of a line per command.
    if (options.json) {
        std::printf(
            "%s\n",
            fieldlink_tools::Json{{"commands", results}, {"variables", values}}.dump().c_str());
    }
    return status;
}

} // namespace

void AddExecCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ExecOptions>();
    CLI::App* command = app.add_subcommand(
        "exec", "Run script commands through the driver and show the variables they set.");
    const std::string command_about =
        "Hand each command text to the driver's I/O-control operation, as the host does, and "
        "print its result code. Commands read into and write from named variables of the "
        "host's database. --var creates a variable with a type and a value; a name a command "
        "reads into that no --var declares is created with the type its item implies (DF and "
        "DUB: double, readblock: text, others: int). A name a write takes its value from must "
        "be declared: otherwise nothing is sent and the exit status is 2. Every value a write "
        "sends, a number in the text or a --var value, is checked against its item's type as "
        "write checks a channel's (WUB 0..65535, a finite DF, ...) before any command goes "
        "out. Every variable is "
        "printed afterwards ('(not set)' when the command stored nothing into it).\n\n"
        "Script grammar in short (README.md, section \"Command language\", has the rest):\n"
        "  read(AREA,ADDRESS,TYPE=var)        write(AREA,ADDRESS,TYPE=value|var)\n"
        "  readp|writep(AREA,ADDRESS,TYPE,N,v1,...,vN[,rc])  readpv|writepv(...,N,tag01[,rc])\n"
        "  readblock|writeblock(AREA,ADDRESS,[T1][T2]...,N,text[,rc])\n"
        "  SetCommPara(baud,databits,stopbits,parity)  GetCommPara(b,d,s,p)  SetAddress(n)\n"
        "AREA is an area name of the device file; TYPE is BUB BB BD WUB WB WD DUB DB DD DF or "
        "BT00..BT31; rc gets the result code; ';' separates argument lists of one command.";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("commands", options->commands, "command texts, run in order")->required();
    // Without allow_extra_args(false) an option that fills a vector goes on taking arguments, and
    // the command text after --var rc=int would be stored as another variable.
    command
        ->add_option("--var", options->variables,
                     "create a variable: NAME=int|double|text[:VALUE] (repeat as needed)")
        ->allow_extra_args(false);
    command->add_flag("--json", options->json, "results and variables as one JSON object");
    AddSessionOptions(*command, options->session);
    command->footer(
        command_about + "\n\n" +
        "Examples:\n"
        "  fieldlink exec pump.json --port /dev/ttyUSB0 --var a=int --var b=int --var c=int "
        "--var rc=int 'readp(HR,0,WUB,3,a,b,c,rc)'\n"
        "  fieldlink exec pump.json --port /dev/ttyUSB0 --var t=text "
        "'readblock(HR,0,[WUB][DF],2,t)'\n\nExit status: 0 when every command answered 0.");
    // The lambda shares ownership of the options, which parsing fills before the callback runs.
    command->callback([options, &exit_code] { exit_code = Exec(*options); });
}

} // namespace fieldlink_cli
