#pragma once

// Reading JSON objects field by field with errors that name the field:
// "areas[1].rules[0].round_mode: 7 is not 0 to 4294967295".

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

using Json = nlohmann::ordered_json;

// Bounds for JsonObject::Int of the 32-bit fields.
constexpr int64_t kI32Min = -2147483648LL;
constexpr int64_t kI32Max = 2147483647LL;
constexpr int64_t kU32Max = 0xFFFFFFFFLL;

// Thrown inside the readers only; the public entry points turn it into text.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonObject {
public:
    // The value must be an object.
    JsonObject(const Json& value, std::string path);

    const std::string& path() const { return path_; }
    std::string PathOf(const std::string& key) const;
    bool Has(const char* key) const { return value_.contains(key); }
    const Json& At(const char* key) const { return value_.at(key); }
    [[noreturn]] void Fail(const std::string& key, const std::string& reason) const;

    // Integers may be written as numbers or as "0x..." texts.
    int64_t Int(const char* key, int64_t min, int64_t max,
                std::optional<int64_t> fallback = std::nullopt) const;
    double Number(const char* key, std::optional<double> fallback = std::nullopt) const;
    std::string Text(const char* key, std::optional<std::string> fallback = std::nullopt) const;
    // A text that names something; control characters are refused.
    std::string Name(const char* key, std::optional<std::string> fallback = std::nullopt) const;
    bool Flag(const char* key, bool fallback) const;
    // "01 02 ff" or "0102ff"
    Bytes HexBytes(const char* key) const;

    // Every key must be one of these (or "comment").
    void RejectUnknown(std::initializer_list<const char*> known) const;

private:
    const Json& value_;
    std::string path_;
};

// Integer of a JSON value (number or "0x..." text); false when it is neither.
bool JsonInteger(const Json& value, int64_t& out);
std::string Indexed(const std::string& path, size_t index); // "channels[3]"
std::string HexText(const Bytes& bytes);                    // "01 02 FF"

} // namespace fieldlink_tools
