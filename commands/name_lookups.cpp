/*
 * Turns the words of a command into numbers: command type, area index and data type code. Each
 * lookup scans its table from the front and the first match wins. The result comes from the
 * position found, so the order of the tables and of the configured areas matters.
 */
#include "commands/command_parser_base.h"
#include "commands/name_tables.h"
#include "commands/text_scan.h"
#include "host/IDevRtdbCtrl.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

int CommandParserBase::GetCommandType(const std::string& name, command_t& type) {
    for (size_t i = 0; i < TableSize(commands); ++i) {
        if (EqualsNoCase(name, commands[i])) {
            type = static_cast<command_t>(i);
            return 0;
        }
    }
    type = -1;
    return -1;
}

int CommandParserBase::GetChlType(const std::string& text) {
    // The area may come through a text variable holding its name.
    std::string name;
    // The database is asked first, so a variable that shares its name with an area wins, and its
    // text is looked up instead.
    if (rtdb == nullptr || rtdb->GetValueByName(text.c_str(), name) < 0) {
        name = text;
    }
    const PlcConfig* conf = plc_conf();
    if (conf == nullptr || conf->areas.empty()) {
        return kParseUnknownArea;
    }
    for (size_t i = 0; i < conf->areas.size(); ++i) {
        if (EqualsNoCase(name, conf->areas[i].area_name.c_str()) &&
            name.size() == conf->areas[i].area_name.size()) {
            return static_cast<int>(i);
        }
    }
    return kParseUnknownArea;
}

// WUB at position 3 gives 80 + 3 = 83, and BT05 gives 5. The area only has to exist; it does not
// narrow the types accepted.
int CommandParserBase::GetDataType(const std::string& text, int area) {
    const PlcConfig* conf = plc_conf();
    if (conf == nullptr || !conf->has_area(area)) {
        return kParseUnknownArea;
    }
    for (size_t i = 0; i < TableSize(g_data_type_for_cmd); ++i) {
        if (EqualsNoCase(text, g_data_type_for_cmd[i])) {
            return kFirstNumericCode + static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < TableSize(g_bit_data_type_for_cmd); ++i) {
        if (EqualsNoCase(text, g_bit_data_type_for_cmd[i])) {
            return static_cast<int>(i);
        }
    }
    return kParseUnknownType;
}

} // namespace OrvaDrivers
