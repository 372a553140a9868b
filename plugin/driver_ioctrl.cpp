/*
 * Runs the command text a script hands to the driver. DevIOCtrl cuts the text into statements and
 * runs them in order, stopping at the first failure. A link or station-address statement goes
 * straight to the parser; any other is parsed into blocks, exchanged with the device through the
 * protocol and decoded into scratch buffers. The statement's result code is then stored in the
 * database under the name the parser filled in. One ScriptScratch serves the whole call, so its
 * contents hold for the current statement only.
 */
#include "coder/datacoder.h"
#include "commands/command_splitter.h"
#include "commands/icommand_parser.h"
#include "commands/text_scan.h"
#include "host/ICommunication.h"
#include "plugin/driver.h"
#include "protocol/iprotocol.h"
#include "records/tunables.h"

namespace OrvaDrivers {

namespace {

// Runs a link or station-address command (chosen by its name's prefix);
// false when the statement is none of them.
bool RunLinkCommand(ICommandParser& parser, ICommunication* communication, Property& property,
                    const std::string& statement, int& result) {
    if (StartsWithNoCase(statement, "SetCommPara")) {
        result = parser.ExecuteSetComm(statement, communication);
    } else if (StartsWithNoCase(statement, "GetCommPara")) {
        result = parser.ExecuteGetComm(statement, communication);
    } else if (StartsWithNoCase(statement, "SetAddress")) {
        result = parser.ExecuteSetId(statement, property);
    } else if (StartsWithNoCase(statement, "GetAddress")) {
        result = parser.ExecuteGetId(statement, property);
    } else {
        return false;
    }
    return true;
}

} // namespace

// What one call reuses from command to command.
struct Driver::ScriptScratch {
    std::vector<ScriptDynBlock> blocks;
    std::string result_name;
    // One slot for each name over all blocks of the statement, in block order; texts runs parallel
    // to it.
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::string no_text;
};

int Driver::DevIOCtrl(const char* command) {
    // Tested first, so a refused channel address stops commands as well, and its code wins even
    // over a null command.
    if (!invalid_channels.empty()) {
        return kResultAddressRefused;
    }
    if (command == nullptr) {
        return kResultNotReady;
    }
    const unsigned long long start = pacing_clock->Ticks();
    const std::string text = CleanCommandText(command);
    // str() replaces the text and clear() resets the error flags; without the second, a stream
    // that once failed would go on failing.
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

    ScriptScratch scratch;
    for (const std::string& statement : commands) {
        int link_result = 0;
        // Statements before this one have already run and those after it are dropped. A parser
        // code of -3 is returned as kCommandFailedBase + 3.
        if (RunLinkCommand(*parser, communication, property, statement, link_result)) {
            // a link or station-address command ends the call
            return link_result != 0 ? kCommandFailedBase - link_result : kResultDone;
        }
        const int result = RunScriptCommand(statement, scratch);
        if (result != kResultDone) {
            return result;
        }
    }

    // Only a call that ran all its statements gets here. One that was quicker than kPacingMs waits
    // the full kPacingUs, not just the time left over.
    if (pacing_clock->Ticks() - start < kPacingMs) {
        pacing_clock->Pause(kPacingUs);
    }
    return kResultDone;
}

int Driver::RunScriptCommand(const std::string& statement, ScriptScratch& scratch) {
    scratch.blocks.clear();
    scratch.result_name.clear();
    const int parsed = parser->Execute(statement.c_str(), scratch.blocks, scratch.result_name);
    const int result = parsed != 0 ? kCommandFailedBase - parsed : ExchangeScriptBlocks(scratch);
    // Stored on failure too, so the code of a statement that did not parse or exchange also
    // reaches the database.
    StoreCommandResult(scratch, result);
    return result;
}

int Driver::ExchangeScriptBlocks(ScriptScratch& scratch) {
    size_t total = 0;
    for (const ScriptDynBlock& block : scratch.blocks) {
        total += block.names.size();
    }
    scratch.numbers.assign(total, 0.0);
    scratch.texts.assign(total, std::string());
    // Index of the current block's first value in the shared arrays: with blocks of 3 and 2 names,
    // total is 5 and the second block starts at 3.
    int first = 0;
    for (ScriptDynBlock& block : scratch.blocks) {
        const int exchanged =
            protocol->ExecuteProtocol(block, *send_coder, *recv_coder, property, kCommandAttempts);
        // An exchange code of -2 becomes kExchangeFailedBase + 2. Values decoded from earlier
        // blocks are then not stored.
        if (exchanged < 0) {
            return kExchangeFailedBase - exchanged;
        }
        if (block.is_read) {
            ExplainCommandData(block, property, *recv_coder, scratch.texts, scratch.numbers, first);
        }
        first += static_cast<int>(block.names.size());
    }
    // The first block decides for the whole statement whether values go to the database.
    if (!scratch.blocks.empty() && scratch.blocks.front().is_read) {
        SetCommandDataValueToDataBase(scratch.blocks, scratch.numbers, scratch.texts);
    }
    return kResultDone;
}

void Driver::StoreCommandResult(ScriptScratch& scratch, int code) {
    double value = code;
    scratch.no_text.clear();
    SetValue(rtdb, scratch.result_name, scratch.no_text, value);
}

} // namespace OrvaDrivers
