#include "tools/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace fieldlink_tools {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads from 0x80 to 0xC1 match no branch: they are continuation bytes, or could only start an
    // overlong form of an ASCII character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first so that byte(1) is not read past the end. Only the second byte
    // has a narrowed range: ED A0 80, a surrogate, fails here because A0 is above 9F.
    if (at + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Shortest digits of `value` (positive, finite, not zero) and the decimal
// exponent of the first: value = 0.DIGITS * 10^point.
template <typename Number> size_t ShortestDigits(Number value, char* digits, int& point) {
    // The type of Number decides which digits are shortest. The float nearest 229.85 gives
    // "2.2985e+02", hence digits 22985 and point 3; the same value as a double needs many more
    // digits.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    size_t count = 0;
    const char* at = text;
    for (; at < end.ptr && *at != 'e'; ++at) {
        if (*at != '.') {
            digits[count++] = *at;
        }
    }
    // "e+05", "e-12": the sign, then the digits
    int exponent = 0;
    // from_chars accepts no plus sign, so the sign is stepped over here and applied afterwards.
    std::from_chars(at + 2, end.ptr, exponent);
    if (at[1] == '-') {
        exponent = -exponent;
    }
    // The text has one digit before its point and the result has none, so the exponent goes up by
    // one.
    point = exponent + 1;
    return count;
}

// nlohmann's layout of shortest digits: fixed between 1e-4 and 1e15, a
// decimal point always, an exponent of at least two digits otherwise.
char* WriteLaidOut(char* at, const char* digits, size_t count, int point) {
    const int k = static_cast<int>(count);
    const int n = point;
    if (k <= n && n <= 15) {
        std::memcpy(at, digits, count);
        at += count;
        std::memset(at, '0', static_cast<size_t>(n - k));
        at += n - k;
        *at++ = '.';
        *at++ = '0';
    } else if (0 < n && n <= 15) {
        std::memcpy(at, digits, static_cast<size_t>(n));
        at += n;
        *at++ = '.';
        std::memcpy(at, digits + n, static_cast<size_t>(k - n));
        at += k - n;
    } else if (-4 < n && n <= 0) {
        *at++ = '0';
        *at++ = '.';
        std::memset(at, '0', static_cast<size_t>(-n));
        at += -n;
        std::memcpy(at, digits, count);
        at += count;
    } else {
        *at++ = digits[0];
        if (k > 1) {
            *at++ = '.';
            std::memcpy(at, digits + 1, count - 1);
            at += count - 1;
        }
        const int exponent = n - 1;
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) {
            *at++ = '0';
        }
        at = std::to_chars(at, at + 8, magnitude).ptr;
    }
    return at;
}

template <typename Number> char* WriteLaidOutNumber(char* at, Number value) {
    if (std::signbit(value)) {
        *at++ = '-';
        value = -value;
    }
    if (value == 0) {
        std::memcpy(at, "0.0", 3);
        return at + 3;
    }
    char digits[64];
    digits[0] = '0'; // to_chars writes at least one digit over it
    int point = 0;
    const size_t count = ShortestDigits(value, digits, point);
    return WriteLaidOut(at, digits, count, point);
}

template <size_t N> char* Put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

bool IsSingle(double value) {
    // The size test comes first because narrowing a double beyond the float range is undefined.
    // 0.5 and a widened float pass; the double 0.1 does not, since the trip through float changes
    // it.
    return std::fabs(value) <= 3.4028234663852886e38 &&
           static_cast<double>(static_cast<float>(value)) == value;
}

} // namespace

char* WriteJsonString(char* at, std::string_view text) {
    *at++ = '"';
    size_t plain = 0; // start of the bytes not yet copied
    const auto copy_plain = [&](size_t end) {
        std::memcpy(at, text.data() + plain, end - plain);
        at += end - plain;
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        const size_t length = c < 0x80 ? 1 : Utf8Length(text, i);
        if (length > 1) {
            i += length;
            continue;
        }
        copy_plain(i);
        switch (c) {
        case '"':
            at = Put(at, "\\\"");
            break;
        case '\\':
            at = Put(at, "\\\\");
            break;
        case '\b':
            at = Put(at, "\\b");
            break;
        case '\f':
            at = Put(at, "\\f");
            break;
        case '\n':
            at = Put(at, "\\n");
            break;
        case '\r':
            at = Put(at, "\\r");
            break;
        case '\t':
            at = Put(at, "\\t");
            break;
        default:
            if (c < 0x20) {
                at = Put(at, "\\u00");
                *at++ = kHex[c >> 4];
                *at++ = kHex[c & 0xF];
            } else {
                std::memcpy(at, kReplacement.data(), kReplacement.size());
                at += kReplacement.size();
            }
        }
        plain = ++i;
    }
    copy_plain(text.size());
    *at++ = '"';
    return at;
}

void AppendJsonString(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.resize(start + JsonStringRoom(text.size()));
    char* end = WriteJsonString(&out[start], text);
    out.resize(static_cast<size_t>(end - out.data()));
}

void AppendJsonInteger(std::string& out, int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<size_t>(end.ptr - text));
}

char* WriteFewDecimals(char* at, double value) {
    const double magnitude = std::fabs(value);
    // The sign is written before it is known whether the value qualifies, so after a null result
    // the buffer must be ignored.
    if (std::signbit(value)) {
        *at++ = '-';
    }
    if (magnitude == 0) {
        std::memcpy(at, "0.0", 3);
        return at + 3;
    }
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(magnitude >= 1e-3 && magnitude < 1e9)) {
        return nullptr;
    }
    // The value qualifies only if its rounded thousandths divide back to the very same double.
    // 229.85 becomes 229850 and returns unchanged; 229.85000610351563 also rounds to 229850 but
    // comes back as 229.85, so it is refused.
    const double thousandths = std::round(magnitude * 1000.0);
    if (thousandths / 1000.0 != magnitude) {
        return nullptr;
    }
    const auto whole = static_cast<uint64_t>(thousandths) / 1000;
    const auto part = static_cast<unsigned>(static_cast<uint64_t>(thousandths) % 1000);
    at = std::to_chars(at, at + 12, whole).ptr;
    *at++ = '.';
    if (part == 0) {
        *at++ = '0';
        return at;
    }
    const char digits[3] = {static_cast<char>('0' + part / 100),
                            static_cast<char>('0' + part / 10 % 10),
                            static_cast<char>('0' + part % 10)};
    // Trailing zeros are dropped and leading ones kept: 500 gives "5", 850 gives "85" and 5 gives
    // "005".
    const int count = part % 100 == 0 ? 1 : part % 10 == 0 ? 2 : 3;
    std::memcpy(at, digits, static_cast<size_t>(count));
    return at + count;
}

char* WriteJsonDouble(char* at, double value) {
    if (!std::isfinite(value)) {
        return Put(at, "null");
    }
    char* end = WriteFewDecimals(at, value);
    return end != nullptr ? end : WriteLaidOutNumber(at, value);
}

void AppendJsonDouble(std::string& out, double value) {
    char text[kJsonNumberRoom];
    out.append(text, static_cast<size_t>(WriteJsonDouble(text, value) - text));
}

char* WriteJsonNumber(char* at, double value) {
    if (std::isnan(value)) {
        return Put(at, "\"nan\"");
    }
    if (std::isinf(value)) {
        return value < 0 ? Put(at, "\"-inf\"") : Put(at, "\"inf\"");
    }
    return IsSingle(value) ? WriteLaidOutNumber(at, static_cast<float>(value))
                           : WriteLaidOutNumber(at, value);
}

void AppendJsonNumber(std::string& out, double value) {
    char text[kJsonNumberRoom];
    out.append(text, static_cast<size_t>(WriteJsonNumber(text, value) - text));
}

void AppendShortestNumber(std::string& out, double value) {
    char text[64];
    std::to_chars_result end{};
    // Whole numbers go through int64_t, so 1200 has neither a point nor an exponent and negative
    // zero loses its sign. The bound keeps the cast in range. NaN and the infinities fail IsSingle
    // as well and reach the last branch, which writes them as words.
    if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15) {
        end = std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
    } else if (IsSingle(value)) {
        end = std::to_chars(text, text + sizeof text, static_cast<float>(value));
    } else {
        end = std::to_chars(text, text + sizeof text, value);
    }
    out.append(text, static_cast<size_t>(end.ptr - text));
}

} // namespace fieldlink_tools
