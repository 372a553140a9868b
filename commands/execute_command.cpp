/*
 * Takes one command text apart and routes it by its command word. The word before the first
 * parenthesis selects the kind, and the text inside the first non-empty pair goes to the matching
 * Execute method, whose result is returned unchanged.
 */
#include "commands/command_cutter.h"
#include "commands/command_parser.h"

namespace OrvaDrivers {

int CommandParser::Execute(const char* command, std::vector<ScriptDynBlock>& blocks,
                           std::string& result_name) {
    if (command == nullptr) {
        return kParseBadArgument;
    }
    // The cutters append and the handlers get these same objects, so old content has to go first.
    blocks.clear();
    result_name.clear();
    const std::string text(command);
    BinaryCutter parentheses('(', ')', 0);
    std::vector<std::string> items;
    std::vector<int32_t> levels;
    SplitText(parentheses, text, items, levels);
    // The cutter skips an empty pair, so "name()" ends here just like a text without parentheses.
    // Past this point an opening parenthesis is certain to exist, which the substr below relies
    // on.
    if (items.empty()) {
        return kParseItemCount;
    }
    command_t type = -1;
    if (GetCommandType(text.substr(0, text.find('(')), type) != 0) {
        return kParseUnknownCommand;
    }
    const std::string& args = items.front();
    switch (type) {
    case kCommandRead:
        return ExecuteRead(args, blocks, result_name);
    case kCommandReadP:
        return ExecuteReadP(args, blocks, result_name);
    case kCommandReadPV:
        return ExecuteReadPV(args, blocks, result_name);
    case kCommandReadBlock:
        return ExecuteReadBlock(args, blocks, result_name);
    case kCommandWrite:
        return ExecuteWrite(args, blocks, result_name);
    case kCommandWriteP:
        return ExecuteWriteP(args, blocks, result_name);
    case kCommandWritePV:
        return ExecuteWritePV(args, blocks, result_name);
    case kCommandWriteBlock:
        return ExecuteWriteBlock(args, blocks, result_name);
    // Reached when the lookup succeeds with a kind that has no handler here.
    default:
        return kParseBadKind;
    }
}

} // namespace OrvaDrivers
