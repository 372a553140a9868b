#include "tools/soak/frame_reading.h"

#include <cstdlib>
#include <tuple>

namespace fieldlink_soak {

namespace {

int Word(const Bytes& b, size_t at) {
    return b[at] << 8 | b[at + 1];
}

} // namespace

bool Landing::operator==(const Landing& o) const {
    return coil == o.coil && address == o.address && value == o.value;
}

bool Landing::operator<(const Landing& o) const {
    return std::tie(coil, address, value) < std::tie(o.coil, o.address, o.value);
}

Bytes ParseHex(const std::string& text) {
    Bytes bytes;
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
    if (request.size() != 8 || request[1] < 1 || request[1] > 4 || reply.size() < 5 ||
        reply[1] != request[1] || reply.size() != 5u + reply[2]) {
        return false;
    }
    out = ReadValues{};
    out.function = request[1];
    out.first = Word(request, 2);
    const int quantity = Word(request, 4);
    if (out.function >= 3) {
        for (size_t i = 0; i + 1 < reply[2]; i += 2) {
            out.registers.push_back(static_cast<uint16_t>(Word(reply, 3 + i)));
        }
    } else {
        for (int i = 0; i < quantity && i / 8 < reply[2]; ++i) {
            out.bits.push_back(
                static_cast<uint8_t>(reply[3 + static_cast<size_t>(i / 8)] >> (i % 8) & 1));
        }
    }
    return true;
}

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

bool Decodable(const std::string& type) {
    return type == "BIT" || type == "WUB" || type == "WB" || type == "DUB" || type == "DB" ||
           (type.size() == 4 && type.compare(0, 2, "BT") == 0);
}

bool ValueIn(const Probe& probe, const ReadValues& r, double& value) {
    if (r.function != probe.function) {
        return false;
    }
    const long offset = probe.address - r.first;
    if (probe.type == "BIT") {
        if (offset < 0 || offset >= static_cast<long>(r.bits.size())) {
            return false;
        }
        value = r.bits[static_cast<size_t>(offset)];
        return true;
    }
    const long width = probe.type == "DUB" || probe.type == "DB" ? 2 : 1;
    if (offset < 0 || offset + width > static_cast<long>(r.registers.size())) {
        return false;
    }
    const uint16_t high = r.registers[static_cast<size_t>(offset)];
    if (probe.type == "WUB") {
        value = high;
    } else if (probe.type == "WB") {
        value = static_cast<int16_t>(high);
    } else if (width == 2) {
        const uint32_t both =
            static_cast<uint32_t>(high) << 16 | r.registers[static_cast<size_t>(offset) + 1];
        value = probe.type == "DUB" ? static_cast<double>(both)
                                    : static_cast<double>(static_cast<int32_t>(both));
    } else {
        value = high >> std::stoi(probe.type.substr(2)) & 1;
    }
    return true;
}

} // namespace fieldlink_soak
