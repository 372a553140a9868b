#include <cstdint>

#include "coder/number_text.h"
#include "coder/value_fit.h"
#include "commands/text_scan.h"
#include "host/ICommunication.h"
#include "plugin/driver.h"
#include "protocol/iprotocol.h"
#include "records/tunables.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

int Driver::WriteChannel(int channel, DATATYPE type, void* value) {
    if (!invalid_channels.empty() || value == nullptr) {
        return kResultNotReady;
    }
    if (!PartsReady()) {
        return kResultNotReady;
    }
    if (static_cast<uint32_t>(channel) >= channel_list.size()) {
        return kResultNotReady;
    }
    const Channel& target = channel_list[static_cast<size_t>(channel)];
    if (target.access == kAccessReadOnly) {
        return kResultNotReady;
    }
    // Outside the map, or in an area without a write function: nothing to send.
    const RegisterMapInfo* area = plc_conf.find_area(target.area);
    if (area == nullptr || area->write_code == kNoFunctionCode) {
        return kResultNotReady;
    }

    communication->SelectDevice(device_name.c_str());
    if (target.data_type == kCodeText && target.span == 0) {
        return kResultEmptyText;
    }

    // a text writes the registers its bytes fill; where it starts one byte
    // late, an odd length would put its padding into the next value's byte
    int32_t units = target.span;
    const uint32_t kind = area->kind_at(static_cast<uint32_t>(target.address));
    if (target.data_type == kCodeText && LayoutOf(kind).text_units == TextUnits::Registers) {
        units = TextRegisters(target.string_length);
        if (StartsLate(kind, target.data_type, (target.address & 1) != 0) &&
            (target.string_length & 1) != 0) {
            return kResultNotReady;
        }
    }
    ScriptDynBlock& block = write_block;
    block.addresses.assign(1, target.physical_address);
    block.user_addresses.assign(1, target.address);
    block.lengths.assign(1, units);
    block.length = target.span;
    block.area = target.area;
    block.read_code = area->read_code;
    block.write_code = area->write_code;
    block.is_read = false;
    block.pattern_size = 0;
    block.values.assign(1, 0.0);
    block.names.resize(1);
    block.names[0].clear();
    block.data_types.assign(1, target.data_type);

    switch (type) {
    case DT_TEXT:
        block.names[0] = static_cast<const char*>(value);
        // a number channel takes the number a text holds, and no other text
        if (target.data_type != kCodeText && !LeadingDouble(block.names[0], block.values[0])) {
            return kResultNotReady;
        }
        break;
    case DT_DOUBLE:
        block.values[0] = *static_cast<const double*>(value);
        break;
    case DT_INT:
        block.values[0] = *static_cast<const int*>(value);
        break;
    default:
        return kResultBadValueType;
    }
    // a text channel takes a number as its decimal text, where its bytes
    // hold every character; a text cut short would be another number
    if (target.data_type == kCodeText && type != DT_TEXT) {
        const size_t char_bytes = property.string_encoding != 0 ? 2 : 1;
        if (!ShortestNumberText(block.values[0], block.names[0]) ||
            block.names[0].size() * char_bytes > static_cast<size_t>(target.string_length)) {
            return kResultNotReady;
        }
    }
    // a value the channel's width does not hold would go out truncated
    if (!ValueFitsCode(target.data_type, block.values[0])) {
        return kResultNotReady;
    }

    const int result =
        protocol->ExecuteProtocol(block, *send_coder, *recv_coder, property, kWriteAttempts);
    return result > 0 ? kResultDone : kExchangeFailedBase - result;
}

} // namespace OrvaDrivers
