/*
 * Decodes a single bit or a one-byte number from a reply. Both methods look up the area kind by
 * the channel's configured address, which settles where the value lies, then read through the
 * coder's cursor. Neither positions that cursor, so it must already stand at the channel's data,
 * and each read moves it on.
 */
#include <cstdint>

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/driver.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

using namespace decode;

void Driver::DecodeBitChannel(const Channel& channel, const Channel& first, DataCoder& reply,
                              int& bit) {
    bit = 0;
    const RegisterMapInfo& area = plc_conf.areas[static_cast<size_t>(channel.area)];
    const int rule = area._get_lindex(static_cast<uint32_t>(channel.address));
    if (rule < 0) {
        return; // no rule covers the address: the bit is 0
    }
    const BitRead read =
        CollectedBit(area.type_confs[static_cast<size_t>(rule)].area_kind, area.is_bit_area());
    const bool odd = !IsEven(channel.address);
    // Parity comes from the configured address, but the bit position from the wire distance:
    // physical address 21 with the first channel at 16 gives 5.
    const int shift = BitShiftOf(read.shift, channel.data_type, odd,
                                 BitInByte(channel.physical_address, first.physical_address));
    switch (read.bytes) {
    case 1:
        bit = BitOf(ReadByteOfRegister(reply, ByteInRegister(read.place, odd) != 0), shift, 8);
        break;
    case 2: {
        unsigned short word = 0;
        reply >> word;
        bit = BitOf(word, shift, 16);
        break;
    }
    case 4: {
        unsigned int dword = 0;
        reply >> dword;
        bit = BitOf(dword, shift, 32);
        break;
    }
    default:
        break; // not a kind with bits: 0
    }
}

bool Driver::DecodeByteChannel(const Channel& channel, DataCoder& reply, int& value) {
    const AreaKindLayout& layout =
        LayoutOf(plc_conf.kind_at(channel.area, static_cast<uint32_t>(channel.address)));
    if (!layout.has_bytes) {
        // The value stays untouched here, so false must not be taken as a decoded 0.
        return false; // no byte layout for this kind of area: nothing to store
    }
    const unsigned char byte =
        ReadByteOfRegister(reply, ByteInRegister(layout.byte_place, !IsEven(channel.address)) != 0);
    double unused = 0.0;
    // Byte codes ignore the float argument, and only the integer form is kept: byte 0xFE becomes
    // 254 as kCodeU8 but -2 as kCodeS8.
    NumberForms(channel.data_type, byte, 0.0f, reply, unused, value);
    return true;
}

} // namespace OrvaDrivers
