#include <cstdint>

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/driver.h"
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
    const int code = channel.data_type;
    switch (area.type_confs[static_cast<size_t>(rule)].area_kind) {
    case 1:
        bit =
            BitOf(ReadByte(reply), BitInByte(channel.physical_address, first.physical_address), 8);
        break;
    case 2:
        bit = BitOf(ReadByte(reply), code, 8);
        break;
    case 3:
    case 4:
        bit = BitOf(ReadByte(reply), code % 8, 8);
        break;
    case 5:
    case 6:
    case 7:
        bit = BitOf(ReadByteOfRegister(reply, IsEven(channel.address)), code, 8);
        break;
    case 8:
        bit = BitOf(ReadByteOfRegister(reply, !IsEven(channel.address)), code, 8);
        break;
    case 9: {
        unsigned short word = 0;
        reply >> word;
        bit = BitOf(word, code, 16);
        break;
    }
    case 10: {
        unsigned int dword = 0;
        reply >> dword;
        bit = BitOf(dword, code, 32);
        break;
    }
    default:
        break; // not a kind with bits: 0
    }
}

bool Driver::DecodeByteChannel(const Channel& channel, DataCoder& reply, int& value) {
    unsigned char byte = 0;
    switch (plc_conf.area_kind(channel.area)) {
    case 2:
        byte = ReadByte(reply);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        byte = ReadByteOfRegister(reply, !IsEven(channel.address));
        break;
    default:
        // no byte layout for this kind of area: nothing to store
        return false;
    }
    switch (channel.data_type) {
    case kCodeU8:
        value = byte;
        break;
    case kCodeS8:
        value = SignedByte(byte);
        break;
    default:
        value = reply.ToBCD(byte);
        break;
    }
    return true;
}

} // namespace OrvaDrivers
