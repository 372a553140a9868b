/*
 * Decodes single values by taking them off a reply's coder, so each read starts where the last one
 * ended and the order of calls matters. GetData gives a 16-bit or 32-bit number, or one bit, as
 * both a double and an integer; GetData64 handles the 64-bit types. A code that an overload does
 * not handle leaves its outputs as they were, so callers should set them beforehand.
 */
#include <cstdint>

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/driver.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace decode {

int NumberBytes(int code) {
    // Relies on the codes being ordered by width: up to kCodeBcd8 one byte, up to kCodeBcd16 two,
    // up to kCodeFloat four.
    if (code < kCodeU8 || code > kCodeFloat) {
        return 0;
    }
    if (code <= kCodeBcd8) {
        return 1;
    }
    return code <= kCodeBcd16 ? 2 : 4;
}

} // namespace decode

using namespace decode;

bool Driver::SkipsLeadingByte(const Channel& channel) const {
    return StartsLate(plc_conf.kind_at(channel.area, static_cast<uint32_t>(channel.address)),
                      channel.data_type, !IsEven(channel.address));
}

int Driver::GetData(int code, Channel& channel, Property& settings, DataCoder& reply, double& value,
                    int& integer) {
    if (SkipsLeadingByte(channel)) {
        // Drops the byte in front of the value, so that the read below starts on the value itself.
        ReadByte(reply);
    }
    return GetData(code, settings, reply, value, integer);
}

int Driver::GetData(int code, Property&, DataCoder& reply, double& value, int& integer) {
    // One-byte codes lie below this range as well and are not read here.
    if (code < kCodeU16 || code > kCodeFloat) {
        return kResultDone; // reads nothing, sets nothing
    }
    uint32_t bits = 0;
    float real = 0.0f;
    if (code == kCodeFloat) {
        reply >> real;
    } else if (code <= kCodeBcd16) {
        unsigned short word = 0;
        reply >> word;
        bits = word;
    } else {
        unsigned int dword = 0;
        reply >> dword;
        bits = dword;
    }
    NumberForms(code, bits, real, reply, value, integer);
    return kResultDone;
}

int Driver::GetData(int bit, DataCoder& reply, double& value, int& integer) {
    // Uses up a whole byte for one bit; a second call reads from the next byte.
    integer = BitOf(ReadByte(reply), bit, 8);
    value = integer;
    return kResultDone;
}

int Driver::GetData64(int code, Property&, DataCoder& reply, long long& value) {
    switch (code) {
    case kCodeU64: {
        unsigned long long bits = 0;
        reply >> bits;
        // Values above the signed range keep their bits and turn negative: all bits set gives -1.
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
