/*
 * Compares command texts with words regardless of letter case and reads the number a text starts
 * with. The whole-word comparison is built on the prefix comparison, and both number readers
 * ignore whatever follows the number. The texts themselves are not altered.
 */
#include "commands/text_scan.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace OrvaDrivers {

namespace {

char Lower(char c) {
    // std::tolower is defined only for EOF and unsigned char values, so a negative char has to be
    // converted first.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool EqualsNoCase(const std::string& text, const char* word) {
    return text.size() == std::strlen(word) && StartsWithNoCase(text, word);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

int32_t LeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Growth stops once the magnitude passes 2147483648, so it peaks at 21474836489 and cannot
        // overflow 64 bits; later digits are skipped. "-2147483648" ends above kMax and gives the
        // minimum, which is also its exact value.
        if (magnitude <= kMax + 1) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        return magnitude > kMax ? std::numeric_limits<int32_t>::min()
                                : static_cast<int32_t>(-magnitude);
    }
    return magnitude > kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

bool LeadingDouble(const std::string& text, double& value) {
    // c_str() ends the scan at the string's end (or at a NUL inside it).
    const char* begin = text.c_str();
    char* stop = nullptr;
    const double parsed = std::strtod(begin, &stop);
    // strtod leaves stop at the start when it converts nothing, which sets "abc" apart from a
    // genuine "0".
    if (stop == begin) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace OrvaDrivers
