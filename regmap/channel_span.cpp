/*
 * Sizes a configured channel in units: the first rule able to translate its address supplies the
 * area kind, and SpanOfKind combines that kind with the code, text length and address parity.
 */
#include <cstdint>

#include "records/channel.h"
#include "regmap/area_kind.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

int32_t PlcConfig::channel_span(const Channel& channel) const {
    const RegisterMapInfo* info = find_area(channel.area);
    if (info == nullptr) {
        return 1;
    }
    const int rule = info->_get_lindex(static_cast<uint32_t>(channel.address));
    if (rule < 0) {
        return 1;
    }
    return SpanOfKind(info->type_confs[static_cast<size_t>(rule)].area_kind, channel.data_type,
                      channel.string_length, (channel.address & 1) != 0);
}

} // namespace OrvaDrivers
