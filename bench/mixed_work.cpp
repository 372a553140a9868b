/*
 * Decodes one block of registers into channel values and stores them in the host database. Each
 * channel's data type code picks the decoding. Numbers go through StoreAsTyped, which asks the
 * database for the channel's type first, while text is written directly. A code that matches no
 * branch stores nothing.
 */
#include "bench/mixed_work.h"

#include <cstring>

#include "regmap/data_type_codes.h"

namespace bench {

namespace {

using namespace OrvaDrivers;

// Takes decimal digits from the highest nibble down, so 0x1234 with 4 digits gives 1234. Nibbles
// above 9 are not rejected: 0x1A with 2 digits gives 20.
uint32_t Bcd(uint32_t value, int digits) {
    uint32_t out = 0;
    for (int i = digits - 1; i >= 0; --i) {
        out = out * 10 + ((value >> (4 * i)) & 0xF);
    }
    return out;
}

uint16_t Swap16(uint16_t word) {
    return static_cast<uint16_t>((word << 8) | (word >> 8));
}

// A float's integer form, kept in range
int Clamped(float value) {
    // As a float 2147483647 rounds to 2^31, so >= keeps that value out of the cast; NaN fails both
    // comparisons and gives INT32_MIN.
    return value >= 2147483647.0f   ? INT32_MAX
           : value > -2147483648.0f ? static_cast<int>(value)
                                    : INT32_MIN;
}

} // namespace

// A channel's position in the device's list is its database index, and its address is an offset
// into registers.
void StoreMixedChannels(const uint16_t* registers, const testbed::BlobDevice& device,
                        IHostRtdb& database, std::string& text) {
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        const int index = static_cast<int>(i);
        const uint16_t* at = registers + channel.address;
        const uint16_t word = Swap16(at[0]);                                               // 21
        const uint32_t dword = static_cast<uint32_t>(Swap16(at[1])) << 16 | Swap16(at[0]); // 4321
        const int code = channel.data_type;
        if (code <= kCodeLastBit) {
            StoreAsTyped(database, index, (word >> (code % 16)) & 1);
        } else if (code == kCodeU16) {
            StoreAsTyped(database, index, static_cast<int>(word));
        } else if (code == kCodeS16) {
            StoreAsTyped(database, index, static_cast<int>(static_cast<int16_t>(word)));
        } else if (code == kCodeBcd16) {
            StoreAsTyped(database, index, static_cast<int>(Bcd(word, 4)));
        } else if (code == kCodeU32) {
            // The double is passed separately because int cannot hold the upper half: 3000000000
            // would become -1294967296.
            StoreAsTyped(database, index, static_cast<int>(dword), dword);
        } else if (code == kCodeS32) {
            StoreAsTyped(database, index, static_cast<int>(static_cast<int32_t>(dword)));
        } else if (code == kCodeBcd32) {
            StoreAsTyped(database, index, static_cast<int>(Bcd(dword, 8)));
        } else if (code == kCodeFloat) {
            // Only the register order is reversed here, not the bytes: 0x0000, 0x3F80 gives 1.0.
            const uint32_t bits = static_cast<uint32_t>(at[1]) << 16 | at[0]; // 3412
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            StoreAsTyped(database, index, Clamped(value), value);
        } else if (code == kCodeText) {
            text.clear();
            for (int k = 0; k < channel.string_length; ++k) {
                // Text uses the unswapped register, high byte first, and ends at string_length or
                // the first NUL.
                const uint16_t pair = at[k / 2];
                const char c = static_cast<char>(k % 2 == 0 ? pair >> 8 : pair & 0xFF);
                if (c == '\0') {
                    break;
                }
                text += c;
            }
            database.SetValueByChannel(index, text);
        }
    }
}

} // namespace bench
