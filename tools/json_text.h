#pragma once

// JSON written straight into a reused text, character for character as
// nlohmann's dump() writes the same values, without building a document:
// the per-cycle output of the tools goes through here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace fieldlink_tools {

// The Write* forms write into `at` and give the end of what they wrote; the
// Append* forms append to a text.

// Room a number takes at most, and a string of `bytes` bytes.
constexpr size_t kJsonNumberRoom = 32;
constexpr size_t JsonStringRoom(size_t bytes) {
    return 6 * bytes + 2;
}

// A quoted string: quote, backslash and the C0 controls escaped (\n, \u001b),
// everything else as it stands. A byte that is not part of well-formed UTF-8
// becomes U+FFFD, so a station's garbled text still makes valid JSON.
void AppendJsonString(std::string& out, std::string_view text);
char* WriteJsonString(char* at, std::string_view text);

void AppendJsonInteger(std::string& out, int64_t value);
// Counts by number as an object: {"1004":2,"1006":1}.
template <typename Count>
void AppendCountsJson(std::string& out, const std::map<int, Count>& counts) {
    out += '{';
    for (const auto& [number, count] : counts) {
        out += out.back() == '{' ? "\"" : ",\"";
        AppendJsonInteger(out, number);
        out += "\":";
        AppendJsonInteger(out, static_cast<int64_t>(count));
    }
    out += '}';
}

// The shortest text that reads back as the same double, laid out as
// nlohmann does (1.0, 0.001, 1e+20); NaN and the infinities as null.
void AppendJsonDouble(std::string& out, double value);
char* WriteJsonDouble(char* at, double value);

// The same into `at` (room for 32 characters) for a value of at most three
// decimals below 1e9, or zero; the end of the text, or null for any other
// value (nothing written then that counts).
char* WriteFewDecimals(char* at, double value);

// A channel's number: a widened 32-bit float as its shortest float text
// (229.85, not 229.85000610351563); NaN and the infinities as the strings
// "nan", "inf" and "-inf", since null reads as "never read".
void AppendJsonNumber(std::string& out, double value);
char* WriteJsonNumber(char* at, double value);

// The same number for a CSV cell or a table: the float's or the double's
// shortest text, whole numbers without a decimal point.
void AppendShortestNumber(std::string& out, double value);

} // namespace fieldlink_tools
