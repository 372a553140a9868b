#include <cstdint>

#include "coder/datacoder.h"
#include "plugin/driver.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

// Register areas whose odd configured addresses start in a register's second byte.
constexpr uint32_t kKindOddStartsLate = 8;

int SignedByte(unsigned char byte) {
    return byte < 0x80 ? byte : static_cast<int>(byte) - 0x100;
}

int SignedWord(unsigned short word) {
    return word < 0x8000 ? word : static_cast<int>(word) - 0x10000;
}

int BitPattern(unsigned int value) {
    return value <= 0x7FFFFFFFu ? static_cast<int>(value) : -static_cast<int>(~value) - 1;
}

// (value >> shift) & 1; shifts outside the value give 0.
int BitOf(uint32_t value, int shift, int width) {
    return shift >= 0 && shift < width ? static_cast<int>((value >> shift) & 1u) : 0;
}

// Remainder of the unit distance by 8; negative when the channel lies before
// the first one, which BitOf then reads as 0.
int BitInByte(int32_t physical, int32_t first) {
    return static_cast<int>((static_cast<int64_t>(physical) - first) % 8);
}

bool IsEven(int32_t address) {
    return (address & 1) == 0;
}

unsigned char ReadByte(DataCoder& reply) {
    unsigned char byte = 0;
    reply >> byte;
    return byte;
}

// One byte, or the second of two when the value lies in a register's low byte.
unsigned char ReadByteOfRegister(DataCoder& reply, bool second) {
    unsigned char byte = ReadByte(reply);
    if (second) {
        byte = ReadByte(reply);
    }
    return byte;
}

} // namespace

bool Driver::SkipsLeadingByte(const Channel& channel) const {
    return plc_conf.area_kind(channel.area) == kKindOddStartsLate && !IsEven(channel.address);
}

int Driver::GetData(int code, Channel& channel, Property& property, DataCoder& reply, double& value,
                    int& integer) {
    if (SkipsLeadingByte(channel)) {
        ReadByte(reply);
    }
    return GetData(code, property, reply, value, integer);
}

int Driver::GetData(int code, Property&, DataCoder& reply, double& value, int& integer) {
    switch (code) {
    case kCodeU16: {
        unsigned short word = 0;
        reply >> word;
        integer = word;
        value = word;
        break;
    }
    case kCodeS16: {
        unsigned short word = 0;
        reply >> word;
        integer = SignedWord(word);
        value = integer;
        break;
    }
    case kCodeBcd16: {
        unsigned short word = 0;
        reply >> word;
        integer = reply.ToBCD(word);
        value = integer;
        break;
    }
    case kCodeU32: {
        unsigned int dword = 0;
        reply >> dword;
        integer = BitPattern(dword);
        value = dword;
        break;
    }
    case kCodeS32: {
        unsigned int dword = 0;
        reply >> dword;
        integer = BitPattern(dword);
        value = integer;
        break;
    }
    case kCodeBcd32: {
        unsigned int dword = 0;
        reply >> dword;
        integer = BitPattern(reply.ToBCD(dword));
        value = integer;
        break;
    }
    case kCodeFloat: {
        float number = 0.0f;
        reply >> number;
        value = number;
        integer = reply.ToInt(value);
        break;
    }
    default:
        break;
    }
    return kResultDone;
}

int Driver::GetData(int bit, DataCoder& reply, double& value, int& integer) {
    integer = BitOf(ReadByte(reply), bit, 8);
    value = integer;
    return kResultDone;
}

int Driver::GetData64(int code, Property&, DataCoder& reply, long long& value) {
    switch (code) {
    case kCodeU64: {
        unsigned long long bits = 0;
        reply >> bits;
        value = static_cast<long long>(bits);
        break;
    }
    case kCodeS64: {
        long long number = 0;
        reply >> number;
        value = number;
        break;
    }
    case kCodeBcd64: {
        unsigned long long bits = 0;
        reply >> bits;
        value = static_cast<long long>(reply.ToBCD(bits));
        break;
    }
    default:
        break;
    }
    return kResultDone;
}

int Driver::GetData64(int code, Property&, DataCoder& reply, double& value) {
    if (code == kCodeDouble) {
        double number = 0.0;
        reply >> number;
        value = number;
    }
    return kResultDone;
}

bool Driver::DecodeBitChannel(const Channel& channel, const Channel& first, DataCoder& reply,
                              int& bit) {
    bit = 0;
    const RegisterMapInfo& area = plc_conf.areas[static_cast<size_t>(channel.area)];
    const int rule = area._get_lindex(static_cast<uint32_t>(channel.address));
    if (rule < 0) {
        return true;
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
        break;
    }
    return true;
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
