/*
 * Lays out numbers and text as wire bytes and packs those into registers. An order name is first
 * turned into an index, which selects the byte layout in the Wire functions; text takes its own
 * path through EncodeText and, where bytes are to be exchanged, SwapPairs. WireToRegisters is the
 * last step for either kind. No state is kept between calls.
 */
#include "tools/sim/register_values.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace fieldlink_sim {

namespace {

// Positions of the value's bytes (0 the most significant) in wire order.
constexpr int kDwordPositions[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};

const char* CharsetOf(const std::string& encoding) {
    // ASCII is a subset of GB18030, so both names share a converter, and "ascii" does not refuse
    // other characters.
    if (encoding == "ascii" || encoding == "gb18030") {
        return "GB18030";
    }
    // Naming the byte order keeps iconv from putting a byte order mark in front.
    if (encoding == "utf16be") {
        return "UTF-16BE";
    }
    if (encoding == "utf16le") {
        return "UTF-16LE";
    }
    return nullptr;
}

} // namespace

int WordOrderOf(const std::string& name) {
    if (name == "12") {
        return 0;
    }
    if (name == "21") {
        return 1;
    }
    return -1;
}

int DwordOrderOf(const std::string& name) {
    static const char* const kNames[4] = {"1234", "2143", "3412", "4321"};
    for (int i = 0; i < 4; ++i) {
        if (name == kNames[i]) {
            return i;
        }
    }
    return -1;
}

Bytes Wire16(uint16_t value, int order) {
    const unsigned char high = static_cast<unsigned char>(value >> 8);
    const unsigned char low = static_cast<unsigned char>(value & 0xFF);
    return order == 1 ? Bytes{low, high} : Bytes{high, low};
}

Bytes Wire32(uint32_t value, int order) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
    Bytes out(4);
    for (int i = 0; i < 4; ++i) {
        // The order must be 0..3, so a -1 from DwordOrderOf has to be caught earlier. With order
        // 1, 0x12345678 goes out as 34 12 78 56.
        out[static_cast<size_t>(i)] = bytes[kDwordPositions[order][i]];
    }
    return out;
}

Bytes WireFloat(float value, int order) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Wire32(bits, order);
}

uint32_t DecimalToBcd(uint32_t value) {
    uint32_t out = 0;
    // Eight digits fill the word; higher ones are lost, so 123456789 gives 0x23456789.
    for (int shift = 0; value != 0 && shift < 32; shift += 4) {
        out |= (value % 10) << shift;
        value /= 10;
    }
    return out;
}

bool EncodeText(const std::string& utf8, const std::string& encoding, Bytes& out,
                std::string& error) {
    const char* charset = CharsetOf(encoding);
    if (charset == nullptr) {
        error = "\"" + encoding + "\" is not ascii, gb18030, utf16be or utf16le";
        return false;
    }
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = std::string("no conversion to ") + charset + " on this system";
        return false;
    }
    std::string input = utf8;
    // Four bytes out for each byte in covers every charset above, and the extra four keep the
    // buffer from being empty for empty text.
    out.assign(input.size() * 4 + 4, 0);
    char* in_ptr = &input[0];
    size_t in_left = input.size();
    char* out_ptr = reinterpret_cast<char*>(out.data());
    size_t out_left = out.size();
    const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        error = "the text cannot be coded in " + encoding + ": " + std::strerror(errno);
        return false;
    }
    out.resize(out.size() - out_left);
    return true;
}

Bytes SwapPairs(const Bytes& bytes) {
    Bytes out = bytes;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        std::swap(out[i], out[i + 1]);
    }
    // The bytes 41 42 43 become 42 41 00 43: the odd byte turns into the low byte of a register
    // whose high byte is zero.
    if (out.size() % 2 == 1) {
        out.push_back(out.back());
        out[out.size() - 2] = 0;
    }
    return out;
}

std::vector<uint16_t> WireToRegisters(const Bytes& bytes) {
    // Rounded up, so three bytes need two registers: 41 42 43 gives 0x4142 and 0x4300.
    std::vector<uint16_t> registers((bytes.size() + 1) / 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 2 == 0) {
            registers[i / 2] = static_cast<uint16_t>(registers[i / 2] | bytes[i] << 8);
        } else {
            registers[i / 2] = static_cast<uint16_t>(registers[i / 2] | bytes[i]);
        }
    }
    return registers;
}

} // namespace fieldlink_sim
