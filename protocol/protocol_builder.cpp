/*
 * Keeps the register map pointer and answers area-kind lookups from it, with kNoAreaKind as the
 * answer until a map is set.
 */
#include "protocol/protocol_builder.h"

#include "regmap/plc_config.h"

namespace OrvaDrivers {

const unsigned char g_readcodes[4] = {modbus::kReadDiscreteInputs, modbus::kReadCoils,
                                      modbus::kReadInputRegisters, modbus::kReadHoldingRegisters};

int ProtocolBuilder::SetPlcConf(PlcConfig* conf) {
    // A null conf leaves the earlier map in place, and the result is still 0.
    if (conf != nullptr) {
        plc_conf = conf;
    }
    return 0;
}

uint32_t ProtocolBuilder::AreaKind(int area) const {
    return plc_conf != nullptr ? plc_conf->area_kind(area) : kNoAreaKind;
}

uint32_t ProtocolBuilder::ItemKind(const ScriptDynBlock& block, size_t i) const {
    // Without a configured address the item takes its area's kind.
    if (plc_conf == nullptr || i >= block.user_addresses.size()) {
        return AreaKind(block.area);
    }
    return plc_conf->kind_at(block.area, static_cast<uint32_t>(block.user_addresses[i]));
}

} // namespace OrvaDrivers
