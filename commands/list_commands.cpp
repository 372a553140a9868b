/*
 * Parses the list commands, which address a run of items of one type, and hands the result to the
 * block builders. The P forms carry one text per item, while the PV forms carry a single text that
 * GenerateNames expands. Both go through ParseListHead for area, address, type and count, then
 * FillListTypes to give each item its code. The Execute methods chain parsing and building, and
 * the write forms pass a test for a writable area in between. Negative results are errors and end
 * the chain at once.
 */
#include "commands/command_cutter.h"
#include "commands/command_parser.h"
#include "host/datatype.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

namespace {

// Registers a list command covers, in 64 bits so that a huge count cannot
// overflow it.
int64_t SizeEstimate(int32_t code, int32_t n, int64_t wrap, int64_t registers_per_item) {
    // Bits are counted in groups of eight, rounded up: 20 coils give 27 / 8 = 3.
    if (code == kCodeBitOfBitArea) {
        return (int64_t{n} + 7) / 8;
    }
    if (code > kCodeLastBitItem) {
        return registers_per_item * n;
    }
    // The start bit and one whole wrap are added to the count: 20 bits from code 3 with wrap 16
    // give 39 / 8 = 4.
    return (int64_t{n} + code + wrap) / 8;
}

} // namespace

// The caller must supply at least four items. An area error is returned before a type error,
// because GetDataType also fails when the area is unknown and its code would hide the real cause.
// The size limit has to pass here, before FillListTypes allocates an entry for each item.
int CommandParser::ParseListHead(const std::vector<std::string>& items, parameter_t& parameter,
                                 int32_t& code, int64_t& wrap) {
    parameter.area = GetChlType(items[0]);
    parameter.address = GetAddress(items[1], parameter.area);
    code = GetDataType(items[2], parameter.area);
    if (parameter.area < 0) {
        return parameter.area;
    }
    if (code < 0) {
        return code;
    }
    double value = 0.0;
    std::string text;
    GetValue(items[3], DT_UNKNOWN, value, text);
    const int32_t n = ToInt(value);
    parameter.count = n;
    parameter.pattern_size = 0;
    if (n < 1) {
        return kParseBadArgument;
    }
    const RegisterMapInfo* area = find_area(parameter.area);
    const uint32_t kind = area->area_kind();
    // Coils hold nothing but bits, so the type named in the command is replaced.
    if (kind == kKindCoils) {
        wrap = 16;
        code = kCodeBitOfBitArea;
    } else {
        // bits wrap at the unit: the address step of a bit-addressed area, the
        // register pair of a 32-bit area, else a 16-bit word
        wrap = kind == kKindBitAddressed ? int64_t{area->address_step}
               : kind == kKindDwords     ? 32
                                         : 16;
    }
    // Bits wrap at the unit size; a unit of no bits has no wrap.
    if (code < kCodeBitOfBitArea && wrap == 0) {
        // FillListTypes takes a remainder by wrap, so a zero must not get that far.
        return kParseBadArgument;
    }
    // SizeEstimate uses this length only for codes above kCodeLastBitItem, so bits pass 0.
    const int64_t registers =
        code > kCodeLastBitItem ? GetDataLen(parameter.area, kCodeU8, code) : 0;
    if (SizeEstimate(code, n, wrap, registers) > kMaxCommandSize) {
        return kParseBadArgument;
    }
    return kParseDone;
}

// Codes from kCodeBitOfBitArea up are repeated for all items. Lower codes are bit positions that
// count up and start again at the unit size: code 14 with wrap 16 and 4 items gives 14, 15, 0, 1.
// The count must be positive and, for bit positions, wrap must not be 0; ParseListHead checks
// both.
void CommandParser::FillListTypes(parameter_t& parameter, int32_t code, int64_t wrap) {
    const auto n = static_cast<size_t>(parameter.count);
    parameter.data_types.assign(n, code);
    if (code >= kCodeBitOfBitArea) {
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        parameter.data_types[i] = static_cast<int32_t>((parameter.data_types[i - 1] + 1) % wrap);
    }
}

// After the four head items come one text per item and an optional result name. With count 2 and
// seven items, names receives items 4 to 6 and result_name receives item 6; MakeListBlocks reads
// only the first two names.
int CommandParser::WriteP(const std::string& args, parameter_t& parameter,
                          std::string& result_name) {
    result_name.clear();
    UnaryCutter commas(',', 0);
    std::vector<std::string> items;
    std::vector<int32_t> levels;
    SplitText(commas, args, items, levels);
    if (items.size() < 5) {
        return kParseItemCount;
    }
    int32_t code = 0;
    int64_t wrap = 0;
    const int result = ParseListHead(items, parameter, code, wrap);
    if (result < 0) {
        return result;
    }
    const auto n = static_cast<size_t>(parameter.count);
    if (items.size() <= n + 3) {
        return kParseBadArgument;
    }
    FillListTypes(parameter, code, wrap);
    parameter.names.assign(items.begin() + 4, items.end());
    if (items.size() > n + 4) {
        result_name = items[n + 4];
    }
    return kParseDone;
}

// The grammar is the same in both directions. MakeListBlocks decides whether the texts are kept as
// names or read as values.
int CommandParser::ReadP(const std::string& args, parameter_t& parameter,
                         std::string& result_name) {
    return WriteP(args, parameter, result_name);
}

int CommandParser::WritePV(const std::string& args, parameter_t& parameter,
                           std::string& result_name) {
    UnaryCutter commas(',', 0);
    std::vector<std::string> items;
    std::vector<int32_t> levels;
    SplitText(commas, args, items, levels);
    if (items.size() < 5) {
        return kParseItemCount;
    }
    int32_t code = 0;
    int64_t wrap = 0;
    const int result = ParseListHead(items, parameter, code, wrap);
    if (result < 0) {
        return result;
    }
    FillListTypes(parameter, code, wrap);
    // A nonzero result that still leaves too few names is caught later by PrepareBlocks.
    if (GenerateNames(items[4], parameter.names, parameter.count) == 0) {
        return kParseBadArgument;
    }
    if (items.size() >= 6) {
        result_name = items[5];
    }
    return kParseDone;
}

int CommandParser::ReadPV(const std::string& args, parameter_t& parameter,
                          std::string& result_name) {
    return WritePV(args, parameter, result_name);
}

// On a parse error blocks keeps what the caller had in it, since PrepareBlocks, which clears it,
// has not run yet.
int CommandParser::ExecuteReadP(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandReadP;
    const int result = ReadP(args, parameter, result_name);
    return result < 0 ? result : MakeReadPScriptBlock(parameter, blocks);
}

int CommandParser::ExecuteReadPV(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                 std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandReadPV;
    const int result = ReadPV(args, parameter, result_name);
    return result < 0 ? result : MakeReadPScriptBlock(parameter, blocks);
}

// A write list on an area that cannot be written is refused once parsed.
int CommandParser::MakeWriteListBlocks(const parameter_t& parameter,
                                       std::vector<ScriptDynBlock>& blocks) {
    // The area must have been parsed successfully before this call, because the lookup result is
    // used without a null test.
    if (find_area(parameter.area)->write_code == kNoFunctionCode) {
        return kParseAreaReadOnly;
    }
    return MakeWritePScriptBlock(parameter, blocks);
}

int CommandParser::ExecuteWriteP(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                 std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandWriteP;
    const int result = WriteP(args, parameter, result_name);
    return result < 0 ? result : MakeWriteListBlocks(parameter, blocks);
}

int CommandParser::ExecuteWritePV(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                  std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandWritePV;
    const int result = WritePV(args, parameter, result_name);
    return result < 0 ? result : MakeWriteListBlocks(parameter, blocks);
}

} // namespace OrvaDrivers
