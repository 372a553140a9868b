/*
 * Codes 16-, 32- and 64-bit numbers in a chosen byte order, either streamed through the coder's
 * storage or at a place the caller supplies. A streamed value first takes the pending settings,
 * then gets its bytes from ReserveForWrite or TakeForRead, and last calls the table entry that its
 * order selects; a null place skips that call. Signed types go through the unsigned overload of
 * the same width, so the settings are taken once per value.
 */
#include "coder/byte_order_entries.h"
#include "coder/datacoder.h"

namespace OrvaDrivers {

namespace {

using namespace byte_orders;

// One signature per width and kind makes the entries of a table interchangeable. Encode and Decode
// hand the int result on to their caller, while the stream operators drop it.
typedef int (*EncodeWordFun)(unsigned char*, uint16_t);
typedef int (*DecodeWordFun)(const unsigned char*, uint16_t&);
typedef int (*EncodeIntFun)(unsigned char*, uint32_t);
typedef int (*DecodeIntFun)(const unsigned char*, uint32_t&);
typedef int (*EncodeFloatFun)(unsigned char*, float);
typedef int (*DecodeFloatFun)(const unsigned char*, float&);
typedef int (*EncodeLWordFun)(unsigned char*, uint64_t);
typedef int (*DecodeLWordFun)(const unsigned char*, uint64_t&);
typedef int (*EncodeLRealFun)(unsigned char*, double);
typedef int (*DecodeLRealFun)(const unsigned char*, double&);

// Indexed by datafmt. The setters keep every order inside its range, so the
// empty slots of the four-byte tables are never chosen.
const EncodeWordFun EncodeWordFunTable[2] = {EncodeShort0, EncodeShort1};
const DecodeWordFun DecodeWordFunTable[2] = {DecodeShort0, DecodeShort1};
// The number in an entry's name trails the order by two: fmt2143 is 3 and picks EncodeInt1,
// fmt4321 is 5 and picks EncodeInt3.
const EncodeIntFun EncodeIntFunTable[6] = {nullptr,    nullptr,    EncodeInt0,
                                           EncodeInt1, EncodeInt2, EncodeInt3};
const DecodeIntFun DecodeIntFunTable[6] = {nullptr,    nullptr,    DecodeInt0,
                                           DecodeInt1, DecodeInt2, DecodeInt3};
const EncodeFloatFun EncodeFloatFunTable[6] = {nullptr,      nullptr,      EncodeFloat0,
                                               EncodeFloat1, EncodeFloat2, EncodeFloat3};
const DecodeFloatFun DecodeFloatFunTable[6] = {nullptr,      nullptr,      DecodeFloat0,
                                               DecodeFloat1, DecodeFloat2, DecodeFloat3};
// The 64-bit tables take the same four orders as the 32-bit ones, so one checked setting can index
// either width.
const EncodeLWordFun EncodeLWordFunTable[6] = {nullptr,      nullptr,      EncodeLWord0,
                                               EncodeLWord1, EncodeLWord2, EncodeLWord3};
const DecodeLWordFun DecodeLWordFunTable[6] = {nullptr,      nullptr,      DecodeLWord0,
                                               DecodeLWord1, DecodeLWord2, DecodeLWord3};
const EncodeLRealFun EncodeLRealFunTable[6] = {nullptr,      nullptr,      EncodeLReal0,
                                               EncodeLReal1, EncodeLReal2, EncodeLReal3};
const DecodeLRealFun DecodeLRealFunTable[6] = {nullptr,      nullptr,      DecodeLReal0,
                                               DecodeLReal1, DecodeLReal2, DecodeLReal3};

} // namespace

// Streaming: the settings are noted and the defaults restored first, so a
// manipulator affects the next value only, even when that value fails.

DataCoder& DataCoder::operator<<(unsigned short value) {
    const ValueSettings noted = TakeSettings();
    // Forward places the two bytes after the held data, backward in front of it. If the room is
    // refused, the value is dropped and the held data stays as it was.
    if (unsigned char* place = ReserveForWrite(noted.side, 2)) {
        EncodeWordFunTable[noted.word_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator<<(unsigned int value) {
    const ValueSettings noted = TakeSettings();
    if (unsigned char* place = ReserveForWrite(noted.side, 4)) {
        EncodeIntFunTable[noted.dword_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator<<(float value) {
    const ValueSettings noted = TakeSettings();
    if (unsigned char* place = ReserveForWrite(noted.side, 4)) {
        EncodeFloatFunTable[noted.float_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator<<(unsigned long long value) {
    const ValueSettings noted = TakeSettings();
    if (unsigned char* place = ReserveForWrite(noted.side, 8)) {
        // 64-bit integers follow float_order, not dword_order: format4321f changes how they are
        // stored, format4321 does not.
        EncodeLWordFunTable[noted.float_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator<<(double value) {
    const ValueSettings noted = TakeSettings();
    if (unsigned char* place = ReserveForWrite(noted.side, 8)) {
        EncodeLRealFunTable[noted.float_order](place, value);
    }
    return *this;
}

// The cast keeps the bit pattern: -2 becomes 0xFFFE and is stored as FF FE under fmt12.
DataCoder& DataCoder::operator<<(short value) {
    return *this << static_cast<unsigned short>(value);
}

DataCoder& DataCoder::operator<<(int value) {
    return *this << static_cast<unsigned int>(value);
}

DataCoder& DataCoder::operator<<(long long value) {
    return *this << static_cast<unsigned long long>(value);
}

DataCoder& DataCoder::operator>>(unsigned short& value) {
    const ValueSettings noted = TakeSettings();
    // Forward reads at the cursor, backward takes the last two bytes off the end. With fewer than
    // two bytes unread, good turns false and value is not touched.
    if (const unsigned char* place = TakeForRead(noted.side, 2)) {
        DecodeWordFunTable[noted.word_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator>>(unsigned int& value) {
    const ValueSettings noted = TakeSettings();
    if (const unsigned char* place = TakeForRead(noted.side, 4)) {
        DecodeIntFunTable[noted.dword_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator>>(float& value) {
    const ValueSettings noted = TakeSettings();
    if (const unsigned char* place = TakeForRead(noted.side, 4)) {
        DecodeFloatFunTable[noted.float_order](place, value);
    }
    return *this;
}

DataCoder& DataCoder::operator>>(unsigned long long& value) {
    const ValueSettings noted = TakeSettings();
    if (const unsigned char* place = TakeForRead(noted.side, 8)) {
        // The table entries want a uint64_t reference. On platforms where that type is unsigned
        // long, an unsigned long long cannot bind to it, hence the local and the copy.
        uint64_t decoded = 0;
        DecodeLWordFunTable[noted.float_order](place, decoded);
        value = decoded;
    }
    return *this;
}

DataCoder& DataCoder::operator>>(double& value) {
    const ValueSettings noted = TakeSettings();
    if (const unsigned char* place = TakeForRead(noted.side, 8)) {
        DecodeLRealFunTable[noted.float_order](place, value);
    }
    return *this;
}

// A failed short read leaves 0; failed int and long long reads keep the value.
DataCoder& DataCoder::operator>>(short& value) {
    unsigned short bits = 0;
    *this >> bits;
    value = static_cast<short>(bits);
    return *this;
}

DataCoder& DataCoder::operator>>(int& value) {
    // Starting from the present value is what preserves it on failure, since the unsigned read
    // then leaves bits alone.
    unsigned int bits = static_cast<unsigned int>(value);
    *this >> bits;
    value = static_cast<int>(bits);
    return *this;
}

DataCoder& DataCoder::operator>>(long long& value) {
    unsigned long long bits = static_cast<unsigned long long>(value);
    *this >> bits;
    value = static_cast<long long>(bits);
    return *this;
}

// Coding at a caller's place touches no storage but uses and ends the
// settings like a streamed value.

void DataCoder::Encode(unsigned char* place, char value) {
    *place = static_cast<unsigned char>(value);
}

// A single byte has no order to choose, so the byte forms take no settings: a pending manipulator
// stays in force for the next value.
void DataCoder::Encode(unsigned char* place, unsigned char value) {
    *place = value;
}

// The place must have room for the full width, 2 bytes here and 4 for int and float. The pending
// direction plays no part, but it ends together with the order.
int DataCoder::Encode(unsigned char* place, unsigned short value) {
    return EncodeWordFunTable[TakeSettings().word_order](place, value);
}

int DataCoder::Encode(unsigned char* place, unsigned int value) {
    return EncodeIntFunTable[TakeSettings().dword_order](place, value);
}

// The settings are left to the unsigned overload; taking them here as well would make that
// overload see the defaults.
int DataCoder::Encode(unsigned char* place, short value) {
    return Encode(place, static_cast<unsigned short>(value));
}

int DataCoder::Encode(unsigned char* place, int value) {
    return Encode(place, static_cast<unsigned int>(value));
}

// A pending format4321 does not alter a float, yet it is used up by it and will not reach an
// integer coded afterwards.
int DataCoder::Encode(unsigned char* place, float value) {
    return EncodeFloatFunTable[TakeSettings().float_order](place, value);
}

void DataCoder::Decode(const unsigned char* place, unsigned char& value) {
    value = *place;
}

void DataCoder::Decode(const unsigned char* place, char& value) {
    value = static_cast<char>(*place);
}

int DataCoder::Decode(const unsigned char* place, unsigned short& value) {
    return DecodeWordFunTable[TakeSettings().word_order](place, value);
}

int DataCoder::Decode(const unsigned char* place, unsigned int& value) {
    return DecodeIntFunTable[TakeSettings().dword_order](place, value);
}

int DataCoder::Decode(const unsigned char* place, short& value) {
    unsigned short bits = 0;
    const int coded = Decode(place, bits);
    value = static_cast<short>(bits);
    return coded;
}

int DataCoder::Decode(const unsigned char* place, int& value) {
    unsigned int bits = 0;
    const int coded = Decode(place, bits);
    value = static_cast<int>(bits);
    return coded;
}

int DataCoder::Decode(const unsigned char* place, float& value) {
    return DecodeFloatFunTable[TakeSettings().float_order](place, value);
}

} // namespace OrvaDrivers
