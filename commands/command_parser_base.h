#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/dyn_block.h"
#include "commands/command_types.h"
#include "commands/register_map_source.h"

class IDevRtdbCtrl;

namespace OrvaDrivers {

struct PlcConfig;
struct RegisterMapInfo;

// The lookups every command shares: command words, areas, addresses, data
// types, and values of database variables.
class CommandParserBase {
public:
    CommandParserBase(IDevRtdbCtrl* database, IRegisterMapSource* maps)
        : rtdb(database), map_source(maps) {}
    virtual ~CommandParserBase() = default;
    CommandParserBase(const CommandParserBase&) = delete;
    CommandParserBase& operator=(const CommandParserBase&) = delete;

    virtual int GetCommandType(const std::string& name, command_t& type);
    virtual int GetChlType(const std::string& text);
    virtual int GetAddress(const std::string& text, int area);
    virtual int GetDataType(const std::string& text, int area);
    virtual void ClearBlock(ScriptDynBlock& block);
    virtual int GetDataBaseType(int code);
    virtual int GetDataLen(int area, int previous_code, int code);
    virtual int GetValue(const std::string& text, int expected_type, double& value,
                         std::string& value_text);
    virtual int SetValue(const std::string& name, double value, const std::string& text);
    virtual int GenerateNames(const std::string& first, std::vector<std::string>& names, int count);
    virtual int32_t ToInt(double value);

protected:
    // An item's value: a variable's, converted from its type (a text variable
    // must hold a number), or a literal number; false when it is neither.
    // value_text receives the variable's text or the literal.
    bool ReadNumber(const std::string& item, double& value, std::string& value_text);
    bool ReadNumber(const std::string& item, double& value);

    // The driver's register map, or null without one.
    PlcConfig* plc_conf() const;
    // The area of that index, or null when the map holds none.
    const RegisterMapInfo* find_area(int area) const;

    IDevRtdbCtrl* rtdb;
    IRegisterMapSource* map_source; // the owning driver's map; not owned
};

} // namespace OrvaDrivers
