/*
 * Empties a script block for reuse and tells how many registers an item adds to a block, given the
 * item before it.
 */
#include "commands/command_parser_base.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

void CommandParserBase::ClearBlock(ScriptDynBlock& block) {
    block.addresses.clear();
    block.user_addresses.clear();
    block.lengths.clear();
    block.values.clear();
    block.names.clear();
    block.data_types.clear();
    block.length = 0;
}

// The tests run from the highest codes down, so their order matters. A bit item opens a new
// register only when previous_code lies above kCodeLastBitItem; code 0 counts as one register even
// after a bit.
int CommandParserBase::GetDataLen(int, int previous_code, int code) {
    if (code > kCodeFloat) {
        return kParseTooLong;
    }
    if (code >= kCodeU32) {
        return 2;
    }
    if (code >= kCodeU8 || code == 0 || previous_code > kCodeLastBitItem) {
        return 1;
    }
    // A further bit after a bit shares its predecessor's register.
    return 0;
}

} // namespace OrvaDrivers
