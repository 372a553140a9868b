#include <unistd.h>

#include "coder/datacoder.h"
#include "commands/command_splitter.h"
#include "commands/icommand_parser.h"
#include "commands/text_scan.h"
#include "host/ICommunication.h"
#include "host/tick_count.h"
#include "plugin/driver.h"
#include "protocol/iprotocol.h"

namespace OrvaDrivers {

namespace {

constexpr int kCommandAttempts = 3;
// A call that took less than this many milliseconds is stretched to it.
constexpr unsigned long long kPacingMs = 5;
constexpr useconds_t kPacingUs = 5000;

} // namespace

int Driver::DevIOCtrl(const char* command) {
    if (!invalid_channels.empty()) {
        return kResultAddressRefused;
    }
    if (command == nullptr) {
        return kResultNotReady;
    }
    const unsigned long long start = Orva_GetTickCount();
    const std::string text = CleanCommandText(command);
    format_stream.str(std::string());
    format_stream.clear();

    std::vector<std::string> commands;
    CutIntoCommands(text, commands);
    if (commands.empty()) {
        return kResultNoCommand;
    }
    if (!PartsReady() || parser == nullptr) {
        return kResultNotReady;
    }
    communication->SelectDevice(device_name.c_str());

    std::vector<ScriptDynBlock> blocks;
    std::string result_name;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::string no_text;
    // Stores a command's result code into its result variable, if it names one.
    auto store_result = [&](int code) {
        double value = code;
        no_text.clear();
        SetValue(rtdb, result_name, no_text, value);
    };

    for (const std::string& statement : commands) {
        blocks.clear();
        result_name.clear();
        int link_result = 0;
        if (StartsWithNoCase(statement, "SetCommPara")) {
            link_result = parser->ExecuteSetComm(statement, communication);
        } else if (StartsWithNoCase(statement, "GetCommPara")) {
            link_result = parser->ExecuteGetComm(statement, communication);
        } else if (StartsWithNoCase(statement, "SetAddress")) {
            link_result = parser->ExecuteSetId(statement, property);
        } else if (StartsWithNoCase(statement, "GetAddress")) {
            link_result = parser->ExecuteGetId(statement, property);
        } else {
            const int parsed = parser->Execute(statement.c_str(), blocks, result_name);
            if (parsed != 0) {
                store_result(kCommandFailedBase - parsed);
                return kCommandFailedBase - parsed;
            }
            size_t total = 0;
            for (const ScriptDynBlock& block : blocks) {
                total += block.names.size();
            }
            numbers.assign(total, 0.0);
            texts.assign(total, std::string());
            int first = 0;
            for (ScriptDynBlock& block : blocks) {
                const int exchanged = protocol->ExecuteProtocol(block, *send_coder, *recv_coder,
                                                                property, kCommandAttempts);
                if (exchanged < 0) {
                    store_result(kExchangeFailedBase - exchanged);
                    return kExchangeFailedBase - exchanged;
                }
                if (block.is_read) {
                    ExplainCommandData(block, property, *recv_coder, texts, numbers, first);
                }
                first += static_cast<int>(block.names.size());
            }
            if (!blocks.empty() && blocks.front().is_read) {
                SetCommandDataValueToDataBase(blocks, numbers, texts);
            }
            store_result(kResultDone);
            continue;
        }
        // A link or station-address command ends the call.
        return link_result != 0 ? kCommandFailedBase - link_result : kResultDone;
    }

    if (Orva_GetTickCount() - start < kPacingMs) {
        usleep(kPacingUs);
    }
    return kResultDone;
}

} // namespace OrvaDrivers
