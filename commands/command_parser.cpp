/*
 * Sets up and replaces the per-area block limits, and reaches the register map through map_source.
 * The limits are copied from the map once, at construction, and keep the order of its areas.
 */
#include "commands/command_parser.h"

#include "regmap/plc_config.h"

namespace OrvaDrivers {

CommandParser::CommandParser(IDevRtdbCtrl* database, IRegisterMapSource* maps)
    : CommandParserBase(database, maps) {
    const PlcConfig* conf = plc_conf();
    // Without a map both lists stay empty, and SetMaxBlock then accepts only empty lists.
    if (conf == nullptr) {
        return;
    }
    read_limits.reserve(conf->areas.size());
    for (const RegisterMapInfo& area : conf->areas) {
        read_limits.push_back(static_cast<int32_t>(area.max_block));
    }
    // Reads and writes start with the same limits; SetMaxBlock can set them apart.
    write_limits = read_limits;
}

// The order is easy to swap: first holds the write limits, second the read limits. Sizes are
// checked before either list is assigned, so a refused call changes nothing.
int CommandParser::SetMaxBlock(const std::vector<int32_t>& first,
                               const std::vector<int32_t>& second) {
    if (second.size() != read_limits.size() || second.size() != first.size()) {
        return kParseLimitSize;
    }
    read_limits = second;
    write_limits = first;
    return kParseDone;
}

PlcConfig* CommandParserBase::plc_conf() const {
    return map_source != nullptr ? map_source->GetPlcConf() : nullptr;
}

const RegisterMapInfo* CommandParserBase::find_area(int area) const {
    const PlcConfig* conf = plc_conf();
    return conf != nullptr ? conf->find_area(area) : nullptr;
}

} // namespace OrvaDrivers
