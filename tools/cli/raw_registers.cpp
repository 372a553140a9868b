/*
 * Watches the line and keeps the register words of the replies, so that decoded values can be
 * checked against them. Frame notes each request, gathers the reply that follows and stores its
 * words by address; Words then hands them out for DecodeDoubt and HexWords. A later reply
 * overwrites what an earlier one left at the same address.
 */
#include "tools/cli/raw_registers.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>

namespace fieldlink_cli {

namespace {

constexpr int kReadHolding = 3;
constexpr int kReadInput = 4;

int Word(const unsigned char* bytes) {
    return bytes[0] << 8 | bytes[1];
}

// Each word is taken as four BCD digits: 0x12A4 fails on its A.
bool AnyDigitAboveNine(const std::vector<uint16_t>& words) {
    for (uint16_t word : words) {
        for (int shift = 0; shift < 16; shift += 4) {
            if (((word >> shift) & 0xF) > 9) {
                return true;
            }
        }
    }
    return false;
}

// The bytes as they stood on the wire, up to the first zero, read as
// GB18030 without dropping anything.
bool ConvertsAsText(const std::vector<uint16_t>& words) {
    std::string bytes;
    for (uint16_t word : words) {
        bytes.push_back(static_cast<char>(word >> 8));
        bytes.push_back(static_cast<char>(word & 0xFF));
    }
    bytes = bytes.substr(0, bytes.find('\0'));
    iconv_t conversion = iconv_open("UTF-8", "GB18030");
    if (conversion == reinterpret_cast<iconv_t>(-1)) {
        return true; // cannot tell
    }
    // Four output bytes per input byte leave ample room, so a failed conversion points to the text
    // and not to a full buffer.
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = bytes.data();
    size_t in_left = bytes.size();
    char* to = out.data();
    size_t out_left = out.size();
    const size_t converted = iconv(conversion, &in, &in_left, &to, &out_left);
    iconv_close(conversion);
    return converted != static_cast<size_t>(-1) && in_left == 0;
}

// Control characters other than blanks do not belong in a text either.
bool HoldsControls(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            break;
        }
        if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') {
            return true;
        }
    }
    return false;
}

} // namespace

void RawRegisters::Frame(char direction, const unsigned char* bytes, int count, const char*) {
    if (direction == '>') {
        reply_.clear();
        // A request shorter than the six bytes read here sets function_ to 0, and its reply is
        // then skipped.
        function_ = count >= 6 ? bytes[1] : 0;
        start_ = count >= 6 ? Word(bytes + 2) : 0;
        quantity_ = count >= 6 ? Word(bytes + 4) : 0;
        return;
    }
    if (function_ != kReadHolding && function_ != kReadInput) {
        return;
    }
    if (bytes == nullptr || count <= 0) {
        return;
    }
    reply_.insert(reply_.end(), bytes, bytes + count);
    const size_t data = static_cast<size_t>(quantity_) * 2;
    // A reply may arrive in pieces, so this waits until its data is complete. For 3 registers that
    // means 3 header bytes plus 6, with a byte count of 6. An exception reply never matches the
    // function.
    if (reply_.size() < 3 + data || reply_[1] != function_ || reply_[2] != data) {
        return;
    }
    for (int i = 0; i < quantity_; ++i) {
        words_[start_ + i] = static_cast<uint16_t>(Word(reply_.data() + 3 + 2 * i));
    }
    // The reply is done; bytes that still follow, such as its CRC, are ignored until the next
    // request.
    function_ = 0;
}

bool RawRegisters::Words(int address, int count, std::vector<uint16_t>& words) const {
    words.clear();
    for (int i = 0; i < count; ++i) {
        const auto found = words_.find(address + i);
        if (found == words_.end()) {
            return false;
        }
        words.push_back(found->second);
    }
    return true;
}

std::string DecodeDoubt(const std::string& type, const testbed::MemoryRtdb::Slot& slot,
                        const std::vector<uint16_t>& words) {
    // Digits and conversion are judged on the raw words, control characters and odd numbers on the
    // decoded slot.
    if ((type == "bcd16" || type == "bcd32") && AnyDigitAboveNine(words)) {
        return "not BCD";
    }
    if (type == "text" && (!ConvertsAsText(words) || HoldsControls(slot.text))) {
        return "not a GB18030 text";
    }
    if (slot.type == DT_DOUBLE && std::isnan(slot.number)) {
        return "not a number";
    }
    if (slot.type == DT_DOUBLE && std::isinf(slot.number)) {
        return "infinite";
    }
    return std::string();
}

std::string HexWords(const std::vector<uint16_t>& words) {
    std::string text;
    for (uint16_t word : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%04X", text.empty() ? "" : " ", word);
        text += hex;
    }
    return text;
}

} // namespace fieldlink_cli
