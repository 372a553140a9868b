#include <cstdint>

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/driver.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

using namespace decode;

bool Driver::SkipsLeadingByte(const Channel& channel) const {
    return LayoutOf(plc_conf.area_kind(channel.area)).odd_starts_late && !IsEven(channel.address);
}

int Driver::GetData(int code, Channel& channel, Property& settings, DataCoder& reply, double& value,
                    int& integer) {
    if (SkipsLeadingByte(channel)) {
        ReadByte(reply);
    }
    return GetData(code, settings, reply, value, integer);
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

} // namespace OrvaDrivers
