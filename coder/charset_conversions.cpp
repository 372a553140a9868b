/*
 * Converts text between character sets through iconv, with a table of open conversions indexed by
 * source and target set. Convert looks up both names, opens the table slot if needed, zeroes the
 * output, then tries a plain copy for ASCII text going to the host's set before it falls back to
 * iconv. Both Open and Convert fill the table through OpenKept.
 */
#include "coder/charset_conversions.h"

#include <cstdint>
#include <cstring>

namespace OrvaDrivers {

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// The order must match the index constants below, and the count must not exceed kKnownCharsets,
// because a position found here indexes the kept table directly.
constexpr const char* kKnownNames[] = {kHostCharset, kAsciiCharset, kUtf16BigCharset,
                                       kUtf16LittleCharset};

constexpr int kKnownCount = static_cast<int>(sizeof kKnownNames / sizeof kKnownNames[0]);
constexpr int kHostIndex = 0;
constexpr int kAsciiIndex = 1;
constexpr int kUtf16BigIndex = 2;

int KnownIndex(const char* name) {
    for (int i = 0; i < kKnownCount; ++i) {
        if (name == kKnownNames[i]) {
            return i;
        }
    }
    for (int i = 0; i < kKnownCount; ++i) {
        if (std::strcmp(name, kKnownNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// No byte with its top bit set: eight bytes at a time, then the rest.
bool AllAscii(const unsigned char* bytes, size_t length) {
    // One top bit per byte, so the test works in either host byte order. With 19 bytes, two rounds
    // cover 16 and the tail loop checks 3.
    constexpr uint64_t kTopBits = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, bytes + i, sizeof eight);
        if ((eight & kTopBits) != 0) {
            return false;
        }
    }
    for (; i < length; ++i) {
        if (bytes[i] >= 0x80) {
            return false;
        }
    }
    return true;
}

// Input of ASCII characters alone, into the host's UTF-8: a byte text is
// copied, a UTF-16 text keeps the low byte of each unit. False, with nothing
// written, when any character is not ASCII or the output has no room for it.
bool CopyAscii(int from, const char* input, size_t length, char* output, size_t& room) {
    // from must not be the host's index: anything but the two sets tested for here would be read
    // as little-endian UTF-16.
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    if (from == kAsciiIndex) {
        if (length > room) {
            return false;
        }
        if (!AllAscii(in, length)) {
            return false;
        }
        std::memcpy(output, input, length);
        room -= length;
        return true;
    }
    // UTF-16: whole units only, as iconv reads them
    const size_t units = length / 2;
    if (length % 2 != 0 || units > room) {
        return false;
    }
    // Offset of the high byte in a unit: 'A' is 00 41 in big-endian order and 41 00 in
    // little-endian.
    const size_t high = from == kUtf16BigIndex ? 0 : 1;
    // All units are checked before the first is written, so a refusal leaves output and room
    // untouched for iconv.
    for (size_t i = 0; i < units; ++i) {
        if (in[2 * i + high] != 0 || in[2 * i + (1 - high)] >= 0x80) {
            return false;
        }
    }
    for (size_t i = 0; i < units; ++i) {
        output[i] = static_cast<char>(in[2 * i + (1 - high)]);
    }
    room -= units;
    return true;
}

} // namespace

CharsetConversions::CharsetConversions() {
    for (auto& row : kept) {
        for (iconv_t& conversion : row) {
            conversion = kNotOpen;
        }
    }
}

CharsetConversions::~CharsetConversions() {
    for (auto& row : kept) {
        for (iconv_t conversion : row) {
            if (conversion != kNotOpen) {
                iconv_close(conversion);
            }
        }
    }
}

bool CharsetConversions::Open(const char* from_charset, const char* to_charset) {
    const int from = KnownIndex(from_charset);
    const int to = KnownIndex(to_charset);
    return from >= 0 && to >= 0 && OpenKept(from, to, from_charset, to_charset);
}

bool CharsetConversions::OpenKept(int from, int to, const char* from_charset,
                                  const char* to_charset) {
    iconv_t& slot = kept[from][to];
    // A failed open leaves the slot marked as not open, so the next call tries again.
    if (slot == kNotOpen) {
        slot = iconv_open(to_charset, from_charset);
    }
    return slot != kNotOpen;
}

int CharsetConversions::Convert(const char* from_charset, const char* to_charset, char* input,
                                size_t input_length, char* output, size_t& output_room) {
    const int from = KnownIndex(from_charset);
    const int to = KnownIndex(to_charset);
    iconv_t* slot = from >= 0 && to >= 0 ? &kept[from][to] : nullptr;
    if (slot != nullptr && !OpenKept(from, to, from_charset, to_charset)) {
        return -1;
    }
    iconv_t conversion = slot != nullptr ? *slot : iconv_open(to_charset, from_charset);
    if (conversion == kNotOpen) {
        return -1;
    }
    // Must precede the conversion, which lowers output_room to what is left; zeroing afterwards
    // would wipe the start of the result.
    std::memset(output, 0, output_room);
    // Tried only after the open succeeded, so an unsupported pair fails for ASCII text as well.
    if (slot != nullptr && to == kHostIndex && from != kHostIndex &&
        CopyAscii(from, input, input_length, output, output_room)) {
        return 0;
    }
    char* in = input;
    size_t in_left = input_length;
    char* out = output;
    const size_t converted = iconv(conversion, &in, &in_left, &out, &output_room);
    if (slot != nullptr) {
        // Without this reset, shift state left by one text could affect the next one using the
        // kept conversion.
        iconv(conversion, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    } else {
        iconv_close(conversion);
    }
    // iconv otherwise returns its count of irreversible conversions, which is still success. On an
    // error, output may hold a partial result and output_room reflects it.
    return converted == static_cast<size_t>(-1) ? -1 : 0;
}

} // namespace OrvaDrivers
