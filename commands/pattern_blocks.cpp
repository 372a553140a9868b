/*
 * Builds the blocks for a table of rows that repeat one pattern of types. The items are walked row
 * by row as one flat sequence, each address following from the item before it. PrepareBlocks and
 * CloseBlock are shared with the list commands, but a change of physical range is an error here
 * instead of the start of a new block.
 */
#include <algorithm>

#include "coder/value_fit.h"
#include "commands/command_parser.h"
#include "commands/item_lengths.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

int CommandParser::MakePatternBlocks(const parameter_t& parameter, bool is_read,
                                     std::vector<ScriptDynBlock>& blocks) {
    BlockFrame frame;
    const int prepared = PrepareBlocks(parameter, is_read, blocks, frame);
    if (prepared != kParseDone || frame.items == 0) {
        return prepared;
    }
    const PlcConfig* conf = plc_conf();
    const RegisterMapInfo* area = frame.area;
    const size_t items = frame.items;
    const int64_t limit = frame.limit;
    const auto area_index = static_cast<uint32_t>(parameter.area);

    ScriptDynBlock block;
    auto address = static_cast<uint32_t>(parameter.address);
    uint32_t first = 0;
    for (size_t j = 0; j < items; ++j) {
        const int32_t code = parameter.data_types[j];
        const int32_t length = ListItemLength(area->kind_at(address), code, address);
        const uint32_t physical =
            conf->get_physical_address(area_index, static_cast<uint32_t>(code), address);
        if (physical == kNoAddress) {
            return kParseBadArgument;
        }
        // The whole table must lie in the physical range of its first item.
        if (j == 0) {
            // Comparing with the first item, not the previous one, ties the whole table to a
            // single range.
            first = physical;
        } else if (!conf->check_continuity(area_index, physical, first)) {
            return kParseBadArgument;
        }
        block.read_code = area->read_code;
        block.write_code = area->write_code;
        block.addresses.push_back(static_cast<int32_t>(physical));
        block.user_addresses.push_back(static_cast<int32_t>(address));
        block.lengths.push_back(length);
        block.data_types.push_back(code);
        // For a read, ReadBlock has filled only the first name, so the later entries are empty.
        // For a write, this text is the value to parse, and ReadNumber may replace the name.
        block.names.push_back(parameter.names[j]);
        if (!is_read) {
            block.values.push_back(0.0);
            if (!ReadNumber(parameter.names[j], block.values.back(), block.names.back()) ||
                !ValueFitsCode(code, block.values.back())) {
                return kParseBadArgument;
            }
        }
        // The step to the next address depends on both neighbouring types; 0 stands in after the
        // last item.
        const int32_t next = j + 1 < items ? parameter.data_types[j + 1] : 0;
        address = area->get_next_address(address, static_cast<uint32_t>(code),
                                         static_cast<uint32_t>(next));
        if (int64_t{physical} + length - block.addresses.front() > limit || j + 1 == items) {
            CloseBlock(block, length, parameter, is_read, blocks);
        }
    }
    return kParseDone;
}

} // namespace OrvaDrivers
