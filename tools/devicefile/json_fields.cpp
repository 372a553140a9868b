/*
 * Reads typed fields out of JSON objects and throws a FieldError carrying the field's full path
 * when one is missing or wrong. A JsonObject pairs a JSON value with its path; its getters check
 * presence first, then type, then range, and report through Fail. The same code turns bytes into
 * hex text and back.
 */
#include "tools/devicefile/json_fields.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tools/devicefile/terminal_text.h"

namespace fieldlink_tools {

namespace {

std::string Range(int64_t min, int64_t max) {
    return std::to_string(min) + " to " + std::to_string(max);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

} // namespace

// Leaves out untouched when it returns false, so callers must test the result before using the
// value.
bool JsonInteger(const Json& value, int64_t& out) {
    if (value.is_number_integer()) {
        out = value.get<int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) {
            return false;
        }
        out = static_cast<int64_t>(u);
        return true;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Whole floats such as 5.0 or 1e3 pass. The limit lies just under 2^53, where a double
        // still holds every whole number exactly and the cast cannot overflow. NaN fails the floor
        // comparison and infinity the limit.
        if (std::floor(d) != d || std::fabs(d) > 9.0e15) {
            return false;
        }
        out = static_cast<int64_t>(d);
        return true;
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const bool negative = !text.empty() && text[0] == '-';
        const std::string body = negative ? text.substr(1) : text;
        // A text needs the 0x prefix and at least one digit, so "16" is refused while "0x10" gives
        // 16 and "-0x10" gives -16.
        if (body.size() < 3 || body[0] != '0' || (body[1] != 'x' && body[1] != 'X')) {
            return false;
        }
        uint64_t bits = 0;
        for (size_t i = 2; i < body.size(); ++i) {
            const int digit = HexDigit(body[i]);
            // Tested before the shift: once any of the top four bits is set, another digit would
            // push it out and a too-long number would wrap to a small one.
            if (digit < 0 || bits > (UINT64_MAX >> 4)) {
                return false;
            }
            bits = bits << 4 | static_cast<uint64_t>(digit);
        }
        // The magnitude is checked before the sign is applied, so neither the cast nor the
        // negation can overflow; it also means the lowest int64_t cannot be written as hex text.
        if (bits > static_cast<uint64_t>(INT64_MAX)) {
            return false;
        }
        out = negative ? -static_cast<int64_t>(bits) : static_cast<int64_t>(bits);
        return true;
    }
    return false;
}

std::string Indexed(const std::string& path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

std::string HexText(const Bytes& bytes) {
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char byte[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += byte;
    }
    return out;
}

// Keeps a reference to the value, not a copy, so the JSON must outlive this object. An empty path
// stands for the top level, which messages call "the file".
JsonObject::JsonObject(const Json& value, std::string path)
    : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) {
        throw FieldError((path_.empty() ? std::string("the file") : path_) +
                         ": must be an object { ... }");
    }
}

std::string JsonObject::PathOf(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
}

void JsonObject::Fail(const std::string& key, const std::string& reason) const {
    throw FieldError(PathOf(key) + ": " + reason);
}

// The fallback is returned without a range check, so callers must pass one that suits the field. A
// key set to null counts as present and fails as not a whole number instead of taking the
// fallback.
int64_t JsonObject::Int(const char* key, int64_t min, int64_t max,
                        std::optional<int64_t> fallback) const {
    if (!Has(key)) {
        if (!fallback) {
            Fail(key, "missing");
        }
        return *fallback;
    }
    int64_t value = 0;
    if (!JsonInteger(At(key), value)) {
        Fail(key, At(key).dump() + " is not a whole number");
    }
    if (value < min || value > max) {
        Fail(key, std::to_string(value) + " is not " + Range(min, max));
    }
    return value;
}

// Takes JSON numbers only; the "0x" texts that Int accepts are refused here.
double JsonObject::Number(const char* key, std::optional<double> fallback) const {
    if (!Has(key)) {
        if (!fallback) {
            Fail(key, "missing");
        }
        return *fallback;
    }
    if (!At(key).is_number()) {
        Fail(key, At(key).dump() + " is not a number");
    }
    return At(key).get<double>();
}

std::string JsonObject::Text(const char* key, std::optional<std::string> fallback) const {
    if (!Has(key)) {
        if (!fallback) {
            Fail(key, "missing");
        }
        return *fallback;
    }
    if (!At(key).is_string()) {
        Fail(key, At(key).dump() + " is not a text");
    }
    return At(key).get<std::string>();
}

std::string JsonObject::Name(const char* key, std::optional<std::string> fallback) const {
    std::string name = Text(key, std::move(fallback));
    // The message shows the name through TerminalText, since printing it raw would send the very
    // characters being refused to the terminal.
    if (HasControlCharacter(name)) {
        Fail(key, "\"" + TerminalText(name) + "\" holds a control character; a name may not");
    }
    return name;
}

bool JsonObject::Flag(const char* key, bool fallback) const {
    if (!Has(key)) {
        return fallback;
    }
    if (!At(key).is_boolean()) {
        Fail(key, At(key).dump() + " is not true or false");
    }
    return At(key).get<bool>();
}

// A missing key reads as no bytes. White space is skipped anywhere, even inside a byte: "0 1f f"
// gives 01 FF.
Bytes JsonObject::HexBytes(const char* key) const {
    const std::string text = Text(key, std::string());
    Bytes bytes;
    // Holds the first digit of a byte until its second arrives; -1 means none is waiting. For
    // "123", 1 and 2 make 0x12 and the 3 is still waiting at the end, which is the odd count
    // reported below.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) {
            Fail(key, std::string("'") + c + "' is not a hexadecimal digit");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        Fail(key, "an odd number of hexadecimal digits");
    }
    return bytes;
}

// Without this check a misspelt optional key would go unnoticed and its field would quietly take
// the fallback.
void JsonObject::RejectUnknown(std::initializer_list<const char*> known) const {
    for (auto it = value_.begin(); it != value_.end(); ++it) {
        bool found = it.key() == "comment";
        for (const char* name : known) {
            found = found || it.key() == name;
        }
        if (!found) {
            Fail(it.key(), "unknown field");
        }
    }
}

} // namespace fieldlink_tools
