#include <cstdint>

#include "plugin/driver.h"
#include "regmap/area_kind.h"

namespace OrvaDrivers {

int Driver::SetChannelAddress(int channel, int offset) {
    if (channel < 0 || static_cast<size_t>(channel) >= channel_list.size()) {
        return kResultNotReady;
    }
    Channel& target = channel_list[static_cast<size_t>(channel)];
    // A channel outside the map is a bad request, not a refused move: it does
    // not enter the gate, which only a later accepted move could open again.
    if (!plc_conf.has_area(target.area)) {
        return kResultNotReady;
    }
    const auto area = static_cast<uint32_t>(target.area);
    const auto code = static_cast<uint32_t>(target.data_type);
    const uint32_t address = static_cast<uint32_t>(base_addresses[static_cast<size_t>(channel)]) +
                             static_cast<uint32_t>(offset);
    const uint32_t physical = plc_conf.get_physical_address(area, code, address);
    Channel moved = target;
    moved.address = static_cast<int32_t>(address);
    moved.physical_address = static_cast<int32_t>(physical);
    moved.span = plc_conf.channel_span(moved);
    uint32_t length = plc_conf.get_addr_length(area, address, code);
    if (length == kNoAddress) {
        // texts and other values without a fixed length: their span, which
        // covers every register they touch, must read in one piece
        length = moved.span > 0 ? static_cast<uint32_t>(moved.span) : 1u;
    } else if (StartsLate(plc_conf.kind_at(target.area, address), target.data_type,
                          (address & 1u) != 0)) {
        length += 1;
    }

    bool accepted = physical != kNoAddress;
    if (accepted) {
        accepted = plc_conf.check_continuity(area, physical, physical + length - 1);
    }
    if (!accepted) {
        invalid_channels.insert(channel);
        return kResultNotReady;
    }
    invalid_channels.erase(channel);
    target = moved;
    // the blocks were planned for the old address: plan them again from the
    // references last given
    if (references_given) {
        PlanBlocksWhenReady();
    }
    return kResultDone;
}

int Driver::GetDataLen(int area, int from, int to) {
    const int64_t distance = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    const RegisterMapInfo* info = plc_conf.find_area(area);
    if (info != nullptr && info->is_bit_area()) {
        // eight units a byte, rounded toward minus infinity
        const int64_t bytes = distance >= 0 ? distance / 8 : -((-distance + 7) / 8);
        return static_cast<int>(bytes);
    }
    return static_cast<int>(distance * 2);
}

} // namespace OrvaDrivers
