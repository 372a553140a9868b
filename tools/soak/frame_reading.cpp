/*
 * Works out from raw Modbus RTU frames which values a reply carries and what a write request sets.
 * DecodeRead joins a read request and its reply into ReadValues, and ValueIn picks one probe's
 * value out of that by address, type and byte order. LandingsOf lists the coils or registers that
 * a write request names, and RegistersOf lays a value out as registers, the reverse of what
 * ValueIn does for numbers. Frame lengths include the two check bytes at the end, but their
 * content is not looked at here.
 */
#include "tools/soak/frame_reading.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace fieldlink_soak {

namespace {

// High byte first, giving 0 to 65535. There is no range check, so callers test the size
// beforehand.
int Word(const Bytes& b, size_t at) {
    return b[at] << 8 | b[at + 1];
}

} // namespace

bool Landing::operator==(const Landing& o) const {
    return coil == o.coil && address == o.address && value == o.value;
}

// Compares the same three fields as ==, so sorting and equality agree.
bool Landing::operator<(const Landing& o) const {
    return std::tie(coil, address, value) < std::tie(o.coil, o.address, o.value);
}

Bytes ParseHex(const std::string& text) {
    Bytes bytes;
    // Each step takes two digits and skips one separator, whatever it is. A lone last digit is
    // dropped: "01 03 0" gives two bytes.
    for (size_t i = 0; i + 1 < text.size(); i += 3) {
        char* end = nullptr;
        const char pair[3] = {text[i], text[i + 1], 0};
        const long byte = std::strtol(pair, &end, 16);
        if (end != pair + 2) {
            break; // not hex: the bytes so far
        }
        bytes.push_back(static_cast<unsigned char>(byte));
    }
    return bytes;
}

bool DecodeRead(const Bytes& request, const Bytes& reply, ReadValues& out) {
    // An exception reply has the high bit of the function set, 0x83 for 3, and so fails the
    // comparison. The size is tested before the byte count is read; two registers mean a count of
    // 4 and a reply of 9 bytes.
    if (request.size() != 8 || request[1] < 1 || request[1] > 4 || reply.size() < 5 ||
        reply[1] != request[1] || reply.size() != 5u + reply[2]) {
        return false;
    }
    out = ReadValues{};
    out.function = request[1];
    out.first = Word(request, 2);
    const int quantity = Word(request, 4);
    if (out.function >= 3) {
        // The raw bytes are kept beside the registers because ValueIn applies the byte orders to
        // them itself.
        out.bytes.assign(reply.begin() + 3, reply.begin() + 3 + reply[2]);
        for (size_t i = 0; i + 1 < reply[2]; i += 2) {
            out.registers.push_back(static_cast<uint16_t>(Word(reply, 3 + i)));
        }
    } else {
        // Bits come lowest first: of 10 bits, the last is bit 1 of the second byte. The quantity
        // keeps the filling bits of the last byte out.
        for (int i = 0; i < quantity && i / 8 < reply[2]; ++i) {
            out.bits.push_back(
                static_cast<uint8_t>(reply[3 + static_cast<size_t>(i / 8)] >> (i % 8) & 1));
        }
    }
    return true;
}

// Gives an empty list for a frame that is too short or whose function is not a write handled here.
std::vector<Landing> LandingsOf(const Bytes& request) {
    std::vector<Landing> out;
    if (request.size() < 8) {
        return out;
    }
    const int function = request[1];
    const int first = Word(request, 2);
    if (function == 5) {
        out.push_back({true, first, Word(request, 4) == 0xFF00 ? 1 : 0});
    } else if (function == 6) {
        out.push_back({false, first, Word(request, 4)});
    } else if (function == 15 && request.size() >= 9) {
        const int quantity = Word(request, 4);
        // Data starts at byte 7, after the byte count. From address 100, quantity 3 and data 0x05
        // set coils 100 and 102 to 1 and 101 to 0. The size test stops a quantity larger than the
        // frame.
        for (int i = 0; i < quantity && 7u + static_cast<size_t>(i / 8) < request.size(); ++i) {
            out.push_back(
                {true, first + i, request[7 + static_cast<size_t>(i / 8)] >> (i % 8) & 1});
        }
    } else if (function == 16 && request.size() >= 9) {
        const int quantity = Word(request, 4);
        for (int i = 0; i < quantity && 8u + 2u * static_cast<size_t>(i) < request.size(); ++i) {
            out.push_back({false, first + i, Word(request, 7 + 2 * static_cast<size_t>(i))});
        }
    }
    return out;
}

namespace {

bool IsBitOfValue(const std::string& type) {
    return type.size() == 4 && type.compare(0, 2, "BT") == 0 && std::isdigit(type[2]) != 0 &&
           std::isdigit(type[3]) != 0;
}

// Also used as a yes or no, 0 meaning that the type does not take four bytes.
int Bytes32(const std::string& type) {
    return type == "DUB" || type == "DB" || type == "DD" || type == "DF" ? 4 : 0;
}

// The hexadecimal digits read as a decimal number, up to the first that is
// no decimal digit.
uint32_t FromBcd(uint32_t bits, int digits) {
    // With four digits 0x0120 gives 120, 0x12A4 stops at the A and gives 12, and 0xA123 gives 0.
    uint32_t value = 0;
    bool started = false;
    for (int d = digits - 1; d >= 0; --d) {
        const uint32_t nibble = bits >> (4 * d) & 0xFu;
        if (!started && nibble == 0) {
            continue;
        }
        if (nibble > 9) {
            break;
        }
        started = true;
        value = value * 10 + nibble;
    }
    return value;
}

// Memory positions of the value's bytes B1 (most significant) .. B4 in each
// of the four orders.
constexpr int kPlaceOf[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};

uint32_t Take32(const uint8_t* b, int order) {
    // The mask keeps the index inside the table. In order 1 the value 0x11223344 lies in memory as
    // 22 11 44 33. The casts come before the shifts so that a high top byte does not run into the
    // sign of an int.
    const int* place = kPlaceOf[order & 3];
    return static_cast<uint32_t>(b[place[0]]) << 24 | static_cast<uint32_t>(b[place[1]]) << 16 |
           static_cast<uint32_t>(b[place[2]]) << 8 | b[place[3]];
}

uint16_t Take16(const uint8_t* b, int order) {
    // Only order 0 has the high byte first; any other number swaps.
    return static_cast<uint16_t>(order == 0 ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
}

void AppendUtf8(uint32_t code, std::string& out) {
    // Three bytes are enough for a 16-bit unit: 0x20AC becomes E2 82 AC.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A text of printable ASCII bytes, or of code units outside the surrogates.
bool TextOf(const uint8_t* b, int length, const Orders& orders, std::string& text) {
    text.clear();
    // Goes register by register, swapping the two bytes unless they are in order: "BADC" then
    // reads "ABCD". A zero ends the text early, and a text that fills the whole length needs none.
    for (int i = 0; i + 1 < length; i += 2) {
        const uint8_t first = orders.text_in_order ? b[i] : b[i + 1];
        const uint8_t second = orders.text_in_order ? b[i + 1] : b[i];
        if (orders.utf16) {
            const uint32_t unit = static_cast<uint32_t>(first) << 8 | second;
            if (unit == 0) {
                return true;
            }
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                return false;
            }
            AppendUtf8(unit, text);
            continue;
        }
        for (uint8_t byte : {first, second}) {
            if (byte == 0) {
                return true;
            }
            if (byte >= 0x80) {
                return false; // not a text the proof station makes
            }
            text += static_cast<char>(byte);
        }
    }
    return true;
}

} // namespace

// Worth asking before ValueIn, which takes a register type it does not recognise for a bit number
// and lets std::stoi throw on it.
bool Decodable(const std::string& type, int kind) {
    if (kind == 0) {
        return type == "BIT";
    }
    if (kind == 5) {
        return type == "BUB" || type == "BB" || type == "BD";
    }
    return kind == 9 && (type == "WUB" || type == "WB" || type == "WD" || Bytes32(type) != 0 ||
                         type == "STR" || IsBitOfValue(type));
}

// Returns false, with value and text untouched, when the reply has another function, does not
// cover the probe or holds no acceptable text.
bool ValueIn(const Probe& probe, const Orders& orders, const ReadValues& r, double& value,
             std::string* text) {
    if (r.function != probe.function) {
        return false;
    }
    const long offset = probe.address - r.first;
    // Tested before the cast, which would turn a negative offset into a huge index.
    if (offset < 0) {
        return false;
    }
    const auto at = static_cast<size_t>(offset);
    if (probe.type == "BIT") {
        if (at >= r.bits.size()) {
            return false;
        }
        value = r.bits[at];
        return true;
    }
    // Bytes needed. An odd text length is rounded down to whole registers, 7 to 6.
    const size_t wanted = probe.type == "STR"   ? static_cast<size_t>(probe.text_length / 2 * 2)
                          : Bytes32(probe.type) ? 4
                          : probe.kind == 5     ? 1
                                                : 2;
    // Address 12 in a reply that starts at 10 begins at byte 4. For kind 5 an odd configured
    // number moves to the register's second byte, 5.
    const size_t start = 2 * at + (probe.kind == 5 && probe.configured % 2 != 0 ? 1 : 0);
    if (start + wanted > r.bytes.size()) {
        return false;
    }
    const uint8_t* b = r.bytes.data() + start;
    const std::string& t = probe.type;
    if (t == "STR") {
        // TextOf may fail halfway with part of the text built, so the caller's string is set only
        // on success.
        std::string decoded;
        if (text == nullptr || !TextOf(b, static_cast<int>(wanted), orders, decoded)) {
            return false;
        }
        *text = decoded;
        value = 0.0;
        return true;
    }
    if (t == "BUB" || t == "BB" || t == "BD") {
        if (t == "BUB") {
            value = b[0];
        } else if (t == "BB") {
            value = static_cast<int8_t>(b[0]);
        } else {
            value = FromBcd(b[0], 2);
        }
        return true;
    }
    if (Bytes32(t) != 0) {
        const uint32_t bits = Take32(b, t == "DF" ? orders.real : orders.dword);
        if (t == "DF") {
            float real = 0.0f;
            // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0.
            std::memcpy(&real, &bits, sizeof real);
            value = real;
        } else {
            value = t == "DUB"  ? static_cast<double>(bits)
                    : t == "DB" ? static_cast<double>(static_cast<int32_t>(bits))
                                : FromBcd(bits, 8);
        }
        return true;
    }
    const uint16_t word = Take16(b, orders.word);
    if (t == "WUB") {
        value = word;
    } else if (t == "WB") {
        value = static_cast<int16_t>(word);
    } else if (t == "WD") {
        value = FromBcd(word, 4);
    } else {
        // BT05 asks for bit 5, counted from the lowest. Numbers from 16 to 99 pass the type check
        // but lie outside the word and give 0.
        const int bit = std::stoi(t.substr(2));
        value = bit < 16 ? word >> bit & 1 : 0;
    }
    return true;
}

// Takes value as a bit pattern, also for DF. In order 2, 0x11223344 gives registers 0x3344 and
// 0x1122. Types that are not four bytes wide use only the low 16 bits.
std::vector<uint16_t> RegistersOf(const Probe& probe, const Orders& orders, uint32_t value) {
    if (Bytes32(probe.type) != 0) {
        uint8_t b[4] = {};
        const int* place = kPlaceOf[(probe.type == "DF" ? orders.real : orders.dword) & 3];
        for (int i = 0; i < 4; ++i) {
            b[place[i]] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
        return {static_cast<uint16_t>(b[0] << 8 | b[1]), static_cast<uint16_t>(b[2] << 8 | b[3])};
    }
    const auto word = static_cast<uint16_t>(value);
    return {orders.word == 0 ? word : static_cast<uint16_t>(word << 8 | word >> 8)};
}

} // namespace fieldlink_soak
