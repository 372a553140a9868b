/*
 * Parses the table commands, whose bracketed type list describes one row and whose count says how
 * many rows follow. ReadBlock expands the row into one type per item and reserves as many names,
 * with only the first one filled. WriteBlock runs ReadBlock first, then uses that first name to
 * fetch the table text and replaces the names with its values. The Execute methods pass the result
 * to MakePatternBlocks.
 */
#include <algorithm>

#include "commands/command_cutter.h"
#include "commands/command_parser.h"
#include "host/datatype.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

int CommandParser::ReadBlock(const std::string& args, parameter_t& parameter,
                             std::string& result_name) {
    BinaryCutter brackets('[', ']', 2);
    UnaryCutter commas(',', 1, &brackets);
    std::vector<std::string> items;
    std::vector<int32_t> levels;
    SplitText(commas, args, items, levels);
    if (items.size() < 4) {
        return kParseItemCount;
    }
    parameter.area = GetChlType(items[0]);
    parameter.address = GetAddress(items[1], parameter.area);
    // Level 2 marks the items cut from inside the brackets, so k is the number of columns. For
    // area,address,[WUB,DF],3,name,result k is 2: the types are items 2 and 3, the count is item
    // 4, the name item 5 and the result name item 6.
    const auto k = static_cast<size_t>(std::count(levels.begin() + 2, levels.end(), 2));
    parameter.pattern_size = static_cast<int32_t>(k);
    if (k == 0 || items.size() <= k + 3 || parameter.area < 0) {
        return kParseBadArgument;
    }
    std::vector<int32_t> pattern(k);
    int64_t registers = 0;
    int previous = kCodeBitOfBitArea;
    for (size_t j = 0; j < k; ++j) {
        pattern[j] = GetDataType(items[2 + j], parameter.area);
        if (pattern[j] < 0) {
            return pattern[j];
        }
        // An item's length can depend on the type before it, so the row is summed in order.
        registers += GetDataLen(parameter.area, previous, pattern[j]);
        previous = pattern[j];
    }
    double value = 0.0;
    std::string text;
    GetValue(items[k + 2], DT_UNKNOWN, value, text);
    const int32_t n = ToInt(value);
    parameter.count = n;
    // The products are taken in 64 bits. The separate limit on items bounds the vectors filled
    // below even where GetDataLen adds nothing for a type.
    if (n < 1 || registers * n > kMaxCommandSize || int64_t{n} * int64_t(k) > kMaxPatternItems) {
        return kParseBadArgument;
    }
    parameter.data_types.clear();
    parameter.data_types.reserve(static_cast<size_t>(n) * k);
    // Two columns and three rows turn 83, 89 into 83, 89, 83, 89, 83, 89.
    for (int32_t i = 0; i < n; ++i) {
        parameter.data_types.insert(parameter.data_types.end(), pattern.begin(), pattern.end());
    }
    parameter.names.assign(static_cast<size_t>(n) * k, std::string());
    parameter.names[0] = items[k + 3];
    if (items.size() > k + 4) {
        result_name = items[k + 4];
    }
    return kParseDone;
}

int CommandParser::WriteBlock(const std::string& args, parameter_t& parameter,
                              std::string& result_name) {
    const int result = ReadBlock(args, parameter, result_name);
    if (result < 0) {
        return result;
    }
    double unused = 0.0;
    std::string source;
    GetValue(parameter.names[0], DT_TEXT, unused, source);
    // One row per line: line breaks separate values like commas.
    source.erase(std::remove(source.begin(), source.end(), '\r'), source.end());
    std::replace(source.begin(), source.end(), '\n', ',');
    std::vector<std::string> values;
    std::vector<int32_t> levels;
    UnaryCutter commas(',', 0);
    commas.SplitWithoutNextLayer(source.data(), source.data() + source.size(), values, levels);
    // names still has rows times columns entries from ReadBlock, which makes its size the expected
    // number of values.
    if (values.size() != parameter.names.size()) {
        return kParseItemCount;
    }
    parameter.names = std::move(values);
    return kParseDone;
}

int CommandParser::ExecuteReadBlock(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                    std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandReadBlock;
    const int result = ReadBlock(args, parameter, result_name);
    return result < 0 ? result : MakePatternBlocks(parameter, true, blocks);
}

int CommandParser::ExecuteWriteBlock(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                     std::string& result_name) {
    parameter_t parameter;
    parameter.command = kCommandWriteBlock;
    const int result = WriteBlock(args, parameter, result_name);
    if (result < 0) {
        return result;
    }
    // This test needs the area index that WriteBlock has just parsed, so it cannot come earlier.
    if (find_area(parameter.area)->write_code == kNoFunctionCode) {
        return kParseAreaReadOnly;
    }
    return MakePatternBlocks(parameter, false, blocks);
}

} // namespace OrvaDrivers
