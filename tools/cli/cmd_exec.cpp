#include "tools/channel_values.h"
#include "tools/cli/cli_session.h"
#include "tools/devicefile/type_names.h"
#include "tools/result_codes.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::SlotJson;
using fieldlink_tools::ValueText;

struct ExecOptions {
    std::string device;
    SessionOptions session;
    std::vector<std::string> commands;
    std::vector<std::string> variables;
    bool json = false;
};

struct Variable {
    std::string name;
    DATATYPE type = DT_INT;
};

// name=type[:value]
bool ParseVariable(const std::string& text, testbed::MemoryRtdb& database, Variable& variable) {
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
    char* end = nullptr;
    if (variable.type == DT_TEXT) {
        database.CreateText(variable.name, value);
    } else if (variable.type == DT_DOUBLE) {
        const double number = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        if (!value.empty() && *end != '\0') {
            Complain("--var " + text + ": " + value + " is not a number");
            return false;
        }
        database.CreateDouble(variable.name, number);
    } else {
        const long number = value.empty() ? 0 : std::strtol(value.c_str(), &end, 0);
        if (!value.empty() && *end != '\0') {
            Complain("--var " + text + ": " + value + " is not a whole number");
            return false;
        }
        database.CreateInt(variable.name, static_cast<int>(number));
    }
    return true;
}

// Line breaks shown as \r and \n, so that a table stays on one line.
std::string Escaped(const std::string& text) {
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
    int status = started.Start(options.device, options.session, "exec");
    if (status != kExitDone) {
        return status;
    }
    fieldlink_tools::HostSession& session = started.session;
    std::vector<Variable> variables(options.variables.size());
    for (size_t i = 0; i < options.variables.size(); ++i) {
        if (!ParseVariable(options.variables[i], session.database(), variables[i])) {
            return kExitUsage;
        }
    }
    fieldlink_tools::Json results = fieldlink_tools::Json::array();
    for (const auto& text : options.commands) {
        const int rc = session.driver().DevIOCtrl(text.c_str());
        status = rc != 0 ? kExitDriverFailed : status;
        if (options.json) {
            results.push_back({{"command", text},
                               {"result", rc},
                               {"meaning", fieldlink_tools::DescribeResult(rc)}});
        } else {
            std::printf("%s: %s\n", text.c_str(), fieldlink_tools::DescribeResult(rc).c_str());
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
        "host's database; create them with --var, which the tool prints afterwards ('(not "
        "set)' when the command stored nothing into it).\n\n"
        "Command language (area names come from the device file):\n"
        "  read(AREA,ADDRESS,TYPE=var)              one value\n"
        "  write(AREA,ADDRESS,TYPE=value|var)\n"
        "  readp(AREA,ADDRESS,TYPE,N,v1,...,vN[,rc]) N values into N variables\n"
        "  writep(AREA,ADDRESS,TYPE,N,x1,...,xN[,rc])\n"
        "  readpv(AREA,ADDRESS,TYPE,N,tag01[,rc])   into tag01, tag02, ...\n"
        "  writepv(AREA,ADDRESS,TYPE,N,tag01[,rc])\n"
        "  readblock(AREA,ADDRESS,[T1][T2]...,N,table[,rc])  a table into one text variable\n"
        "  writeblock(AREA,ADDRESS,[T1][T2]...,N,source[,rc])\n"
        "  SetCommPara(baud,databits,stopbits,parity)  GetCommPara(b,d,s,p)\n"
        "  SetAddress(station)  GetAddress(var)\n"
        "TYPE is BUB BB BD WUB WB WD DUB DB DD DF or BT00..BT31; rc receives the result code; "
        "several commands may follow each other, and ';' separates argument lists inside one "
        "command: readp(HR,0,WUB,1,a;HR,1,WUB,1,b).";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("commands", options->commands, "command texts, run in order")->required();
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
    command->callback([options, &exit_code] { exit_code = Exec(*options); });
}

} // namespace fieldlink_cli
