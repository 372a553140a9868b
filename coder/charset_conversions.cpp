/*
 * Converts text through iconv, keeping descriptors for known pairs of character sets in a table
 * indexed by source and target. Slot finds the place, Open fills it on demand, and Convert uses it
 * or a temporary descriptor that it closes itself. The destructor closes what was kept.
 */
#include "coder/charset_conversions.h"

#include <cstring>

namespace OrvaDrivers {

namespace {

// This is the value iconv_open returns on failure, so a failed open leaves its slot empty and the
// next call tries again.
const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// The position here is the row and column in the kept table, so the number of names must match
// kKnownCharsets.
constexpr const char* kKnownNames[] = {kHostCharset, kAsciiCharset, kUtf16BigCharset,
                                       kUtf16LittleCharset};

int KnownIndex(const char* name) {
    for (int i = 0; i < static_cast<int>(sizeof kKnownNames / sizeof kKnownNames[0]); ++i) {
        // The match is exact, suffix included: "UTF-16BE" without "//IGNORE" is not a known name.
        if (std::strcmp(name, kKnownNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

CharsetConversions::CharsetConversions() {
    // The destructor closes every slot that differs from kNotOpen, so all must be marked before
    // use.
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

iconv_t* CharsetConversions::Slot(const char* from_charset, const char* to_charset) {
    const int from = KnownIndex(from_charset);
    const int to = KnownIndex(to_charset);
    return from >= 0 && to >= 0 ? &kept[from][to] : nullptr;
}

bool CharsetConversions::Open(const char* from_charset, const char* to_charset) {
    iconv_t* slot = Slot(from_charset, to_charset);
    if (slot == nullptr) {
        return false;
    }
    if (*slot == kNotOpen) {
        *slot = iconv_open(to_charset, from_charset);
    }
    return *slot != kNotOpen;
}

int CharsetConversions::Convert(const char* from_charset, const char* to_charset, char* input,
                                size_t input_length, char* output, size_t& output_room) {
    iconv_t* slot = Slot(from_charset, to_charset);
    if (slot != nullptr && !Open(from_charset, to_charset)) {
        return -1;
    }
    iconv_t conversion = slot != nullptr ? *slot : iconv_open(to_charset, from_charset);
    if (conversion == kNotOpen) {
        return -1;
    }
    std::memset(output, 0, output_room);
    // iconv advances the pointers and counts it is given, so it works on copies, except for
    // output_room, which reports back: "AB" to UTF-16BE with room 8 leaves 4.
    char* in = input;
    size_t in_left = input_length;
    char* out = output;
    const size_t converted = iconv(conversion, &in, &in_left, &out, &output_room);
    if (slot != nullptr) {
        iconv(conversion, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    } else {
        iconv_close(conversion);
    }
    // Any other result counts irreversible conversions and is treated as success.
    return converted == static_cast<size_t>(-1) ? -1 : 0;
}

} // namespace OrvaDrivers
