/*
 * Handles the commands that move one item, written as area,address,TYPE=name. Read and Write share
 * one parser, since only the block builder treats the two directions differently. MakeSingleBlock
 * fills a block by itself, without CloseBlock, and appends it only after the value and the address
 * have passed their checks. Parse errors are returned before the builder runs.
 */
#include "coder/value_fit.h"
#include "commands/command_cutter.h"
#include "commands/command_parser.h"
#include "commands/item_lengths.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

// The '=' cutter works at level 1 inside the comma cutter at level 0, so levels tells which cutter
// produced an item. Exactly four items are needed, which leaves no place for a result name; it is
// only cleared.
int CommandParser::Write(const std::string& args, parameter_t& parameter,
                         std::string& result_name) {
    result_name.clear();
    UnaryCutter equals('=', 1);
    UnaryCutter commas(',', 0, &equals);
    std::vector<std::string> items;
    std::vector<int32_t> levels;
    SplitText(commas, args, items, levels);
    if (items.size() != 4) {
        return kParseItemCount;
    }
    // area,address,TYPE=name: only the last two items come from the '=' pair
    if (levels[0] == 1 || levels[1] == 1 || levels[2] != 1 || levels[3] != 1) {
        return kParseBadArgument;
    }
    parameter.area = GetChlType(items[0]);
    parameter.address = GetAddress(items[1], parameter.area);
    parameter.data_types.assign(1, GetDataType(items[2], parameter.area));
    parameter.names.assign(1, items[3]);
    parameter.pattern_size = 0;
    parameter.count = 1;
    // The area error comes first because GetDataType also fails on an unknown area.
    if (parameter.area < 0) {
        return parameter.area;
    }
    return parameter.data_types[0] < 0 ? parameter.data_types[0] : kParseDone;
}

int CommandParser::Read(const std::string& args, parameter_t& parameter, std::string& result_name) {
    return Write(args, parameter, result_name);
}

// A parse error leaves blocks as the caller passed it.
int CommandParser::ExecuteRead(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                               std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandRead;
    const int result = Read(args, parameter, result_name);
    if (result < 0) {
        return result;
    }
    return MakeSingleBlock(parameter, true, blocks);
}

int CommandParser::ExecuteWrite(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandWrite;
    const int result = Write(args, parameter, result_name);
    if (result < 0) {
        return result;
    }
    return MakeSingleBlock(parameter, false, blocks);
}

// An unknown or read-only area returns before blocks is cleared, so the old contents stay. The
// later errors return with blocks empty, and success leaves exactly one block in it.
int CommandParser::MakeSingleBlock(const parameter_t& parameter, bool is_read,
                                   std::vector<ScriptDynBlock>& blocks) {
    const PlcConfig* conf = plc_conf();
    const RegisterMapInfo* area = find_area(parameter.area);
    if (area == nullptr) {
        return kParseUnknownArea;
    }
    if (!is_read && area->write_code == kNoFunctionCode) {
        return kParseAreaReadOnly;
    }
    blocks.clear();
    const int32_t code = parameter.data_types[0];
    ScriptDynBlock block;
    block.area = parameter.area;
    block.read_code = area->read_code;
    block.write_code = area->write_code;
    block.pattern_size = 0;
    block.is_read = is_read;
    block.data_types.assign(1, code);
    block.names.assign(1, parameter.names[0]);
    block.values.assign(1, 0.0);
    // In a write, names[0] is the text of the value. ReadNumber fills the value and the name, and
    // the value must then fit the type.
    if (!is_read && (!ReadNumber(parameter.names[0], block.values[0], block.names[0]) ||
                     !ValueFitsCode(code, block.values[0]))) {
        return kParseBadArgument;
    }
    const auto address = static_cast<uint32_t>(parameter.address);
    // The length depends on the direction as well as the type, which is why the write flag is
    // passed.
    const int32_t length = SingleItemLength(area->kind_at(address), code, !is_read, address);
    block.lengths.assign(1, length);
    block.length = length;
    const auto area_index = static_cast<uint32_t>(parameter.area);
    const uint32_t physical =
        conf->get_physical_address(area_index, static_cast<uint32_t>(code), address);
    if (physical == kNoAddress) {
        return kParseBadArgument;
    }
    // The first and last register must share one physical range: physical 200 with extent 2 also
    // checks 201. The kNoAddress test comes before the sum.
    const uint32_t extent = conf->get_addr_length(area_index, address, static_cast<uint32_t>(code));
    if (extent == kNoAddress ||
        !conf->check_continuity(area_index, physical, physical + extent - 1)) {
        return kParseBadArgument;
    }
    block.addresses.assign(1, static_cast<int32_t>(physical));
    // The address as given in the command is kept beside the physical one.
    block.user_addresses.assign(1, parameter.address);
    blocks.push_back(block);
    return kParseDone;
}

} // namespace OrvaDrivers
