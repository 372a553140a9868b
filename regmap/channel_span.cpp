#include <cstdint>

#include "records/channel.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

namespace {

// Bits of a text of the given length; wraps rather than overflows.
int32_t TextBits(int32_t length) {
    return static_cast<int32_t>(static_cast<uint32_t>(length) * 8u);
}

// Codes are compared as signed numbers: a negative code falls into the lowest
// row of each kind.
int32_t SpanOfKind(uint32_t kind, int32_t code, int32_t length) {
    const bool text = code >= kCodeText;
    switch (kind) {
    case 2:
        if (code <= kCodeLastBit) {
            return 1;
        }
        if (code <= kCodeBcd8) {
            return 8;
        }
        if (code <= kCodeBcd16) {
            return 16;
        }
        return text ? TextBits(length) : 32;
    case 3:
        if (code <= kCodeLastBit) {
            return 1;
        }
        if (code <= kCodeBcd16) {
            return 16;
        }
        return text ? TextBits(length) : 32;
    case 4:
        if (code <= kCodeLastBit) {
            return 1;
        }
        return text ? TextBits(length) : 32;
    case 5:
    case 6:
    case 7:
    case 8:
        if (code <= kCodeBcd8) {
            return 1;
        }
        if (code <= kCodeBcd16) {
            return 2;
        }
        if (!text) {
            // Kinds 7 and 8 count a 32-bit value as three units.
            return kind >= 7 ? 3 : 4;
        }
        return length / 2;
    case 9:
        if (code <= kCodeBcd16) {
            return 1;
        }
        return text ? length / 2 : 2;
    case 10:
        return text ? length / 2 : 2;
    case 11:
        return 4;
    default:
        return 1;
    }
}

} // namespace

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
                      channel.string_length);
}

} // namespace OrvaDrivers
