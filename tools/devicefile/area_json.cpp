/*
 * Converts memory areas between JSON and the testbed's BlobArea. ReadAreaJson takes either a short
 * form, where kind stands for a ready-made area, or explicit lists of ranges and rules, and
 * reports bad input through JsonObject::Fail, which throws. AreaToJson writes the explicit form,
 * so an area read from kind comes back as ranges and rules, which ReadAreaJson accepts too.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "regmap/area_kind.h"
#include "tools/devicefile/device_json_parts.h"

namespace fieldlink_tools {

namespace {

// A ratio is a number, or its IEEE bits as "0x..." for values JSON cannot hold.
double ReadRatio(const JsonObject& rule) {
    // A rule without a ratio leaves addresses unscaled.
    if (!rule.Has("ratio")) {
        return 1.0;
    }
    const Json& value = rule.At("ratio");
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        const unsigned long long raw = std::strtoull(text.c_str(), &end, 16);
        // At most 18 characters means "0x" and 16 digits, which just fits 64 bits, so strtoull
        // cannot overflow. The check on end rejects texts with other characters among the digits.
        if (text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
            (text[1] == 'x' || text[1] == 'X') && *end == '\0') {
            double ratio = 0.0;
            const uint64_t bits = raw;
            // Copies the bits without converting the number: "0x3FF0000000000000" becomes 1.0, not
            // a huge integer value.
            std::memcpy(&ratio, &bits, sizeof ratio);
            return ratio;
        }
    }
    rule.Fail("ratio", value.dump() + " is not a number (or its bits as \"0x...\")");
    return 0.0; // not reached: Fail throws
}

Json RatioToJson(double ratio) {
    // JSON has no infinity or NaN, so those go out as bits: positive infinity becomes
    // "0x7FF0000000000000", which ReadRatio turns back into the same value.
    if (std::isfinite(ratio)) {
        return ratio;
    }
    uint64_t raw = 0;
    std::memcpy(&raw, &ratio, sizeof raw);
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(raw));
    return text;
}

// Reads one range; physical_end may be left out and is then derived from the other three values.
OrvaDrivers::virtual_address ReadRange(const Json& value, const std::string& path) {
    JsonObject range(value, path);
    range.RejectUnknown({"virtual_start", "virtual_end", "physical_start", "physical_end"});
    OrvaDrivers::virtual_address out{};
    out.virtual_start = static_cast<uint32_t>(range.Int("virtual_start", 0, kU32Max));
    out.virtual_end = static_cast<uint32_t>(range.Int("virtual_end", 0, kU32Max));
    out.physical_start = static_cast<uint32_t>(range.Int("physical_start", 0, kU32Max));
    // by default the physical range is as long as the virtual one
    int64_t same_length =
        int64_t{out.physical_start} + (int64_t{out.virtual_end} - int64_t{out.virtual_start});
    // Signed 64-bit arithmetic keeps a reversed range from wrapping. Virtual 100..199 at physical
    // 0 gives 99; virtual 10..0 at physical 5 gives -5, raised to 0. The upper clamp keeps the
    // default within the limit passed to Int.
    same_length = same_length < 0 ? 0 : same_length;
    out.physical_end = static_cast<uint32_t>(
        range.Int("physical_end", 0, kU32Max, same_length > kU32Max ? kU32Max : same_length));
    return out;
}

// The two addresses and area_kind are read without a default; ratio falls back to 1 and the rest
// to 0. Only offset is signed.
OrvaDrivers::datatype_conf ReadRule(const Json& value, const std::string& path) {
    JsonObject rule(value, path);
    rule.RejectUnknown({"first_address", "last_address", "ratio", "offset", "round_mode",
                        "area_kind", "reserved"});
    OrvaDrivers::datatype_conf out{};
    out.first_address = static_cast<uint32_t>(rule.Int("first_address", 0, kU32Max));
    out.last_address = static_cast<uint32_t>(rule.Int("last_address", 0, kU32Max));
    out.ratio = ReadRatio(rule);
    out.offset = static_cast<int32_t>(rule.Int("offset", kI32Min, kI32Max, 0));
    out.round_mode = static_cast<uint32_t>(rule.Int("round_mode", 0, kU32Max, 0));
    out.area_kind = static_cast<uint32_t>(rule.Int("area_kind", 0, kU32Max));
    out.reserved = static_cast<uint32_t>(rule.Int("reserved", 0, kU32Max, 0));
    return out;
}

// One row per name allowed as kind. KindNames builds the error text from the same table, so a new
// row shows up there by itself.
struct NamedKind {
    const char* name;
    uint32_t kind;
    double ratio; // configured addresses per physical unit, inverted
};

// Names for the plain areas most devices have.
constexpr NamedKind kNamedKinds[] = {
    {"coils", OrvaDrivers::kKindCoils, 1.0},
    {"inputs", OrvaDrivers::kKindCoils, 1.0},
    {"registers", OrvaDrivers::kKindWords, 1.0},
    // two configured addresses per register: even the high byte, odd the low
    {"byte-registers", OrvaDrivers::kKindBytePairs, 0.5},
    {"register-pairs", OrvaDrivers::kKindDwords, 1.0},
};

std::string KindNames() {
    std::string names;
    for (const auto& entry : kNamedKinds) {
        names += std::string(names.empty() ? "" : ", ") + entry.name;
    }
    return names;
}

// A plain area: configured addresses over 0..65535 physical units.
testbed::BlobArea PlainArea(const JsonObject& area) {
    // A kind that is not a string is read as a number and handed to SimpleArea directly, with no
    // change to the ratio or addresses.
    const Json& value = area.At("kind");
    if (!value.is_string()) {
        return testbed::SimpleArea("", 0, 0, static_cast<uint32_t>(area.Int("kind", 0, kU32Max)));
    }
    const std::string name = value.get<std::string>();
    for (const auto& entry : kNamedKinds) {
        if (name == entry.name) {
            testbed::BlobArea out = testbed::SimpleArea("", 0, 0, entry.kind);
            out.rules.front().ratio = entry.ratio;
            // Stretches the address range to match the ratio: with 0.5, a last address of 65535
            // becomes 65536 / 0.5 - 1 = 131071, two addresses for each register. A ratio of 1
            // leaves it as it was. This relies on SimpleArea supplying at least one rule.
            out.rules.front().last_address =
                static_cast<uint32_t>((out.rules.front().last_address + 1) / entry.ratio - 1);
            return out;
        }
    }
    // Fail throws, so no return is needed for an unknown name.
    area.Fail("kind", value.dump() + " is not a kind (" + KindNames() + ", or a number 0..11)");
}

} // namespace

testbed::BlobArea ReadAreaJson(const Json& value, const std::string& path) {
    JsonObject area(value, path);
    area.RejectUnknown({"name", "first_text", "third_text", "fourth_text", "read_code",
                        "write_code", "max_block", "address_step", "kind", "ranges", "rules"});
    testbed::BlobArea out;
    if (area.Has("kind")) {
        // The two forms exclude each other, because kind already supplies a range and rules of its
        // own.
        if (area.Has("ranges") || area.Has("rules")) {
            area.Fail("kind", "give either kind or ranges and rules");
        }
        out = PlainArea(area);
    } else {
        // Has is asked before At, so a missing key and a value that is not a list give the same
        // message. An empty list passes.
        if (!area.Has("rules") || !area.At("rules").is_array()) {
            area.Fail("rules", "missing: give a list of rules, or kind for a plain area");
        }
        if (!area.Has("ranges") || !area.At("ranges").is_array()) {
            area.Fail("ranges", "missing: give a list of ranges, or kind for a plain area");
        }
        const Json& ranges = area.At("ranges");
        for (size_t i = 0; i < ranges.size(); ++i) {
            // The position goes into the path, so that an error inside an entry can point to that
            // entry.
            out.ranges.push_back(ReadRange(ranges[i], Indexed(area.PathOf("ranges"), i)));
        }
        const Json& rules = area.At("rules");
        for (size_t i = 0; i < rules.size(); ++i) {
            out.rules.push_back(ReadRule(rules[i], Indexed(area.PathOf("rules"), i)));
        }
    }
    // Read after the branch, because the short form replaces the whole of out and would wipe a
    // name set earlier.
    out.name = area.Name("name");
    out.first_text = area.Text("first_text", std::string());
    out.third_text = area.Text("third_text", std::string());
    out.fourth_text = area.Text("fourth_text", std::string());
    out.read_code = static_cast<uint32_t>(area.Int("read_code", 0, kU32Max));
    out.write_code = static_cast<uint32_t>(area.Int("write_code", 0, kU32Max));
    // Optional: blocks default to 100 and the address step to 1. The two function codes above have
    // no default.
    out.max_block = static_cast<uint32_t>(area.Int("max_block", 0, kU32Max, 100));
    out.address_step = static_cast<uint32_t>(area.Int("address_step", 0, kU32Max, 1));
    return out;
}

Json AreaToJson(const testbed::BlobArea& area) {
    Json out;
    out["name"] = area.name;
    // Empty texts are left out; ReadAreaJson gives an absent one the same empty value.
    if (!area.first_text.empty()) {
        out["first_text"] = area.first_text;
    }
    if (!area.third_text.empty()) {
        out["third_text"] = area.third_text;
    }
    if (!area.fourth_text.empty()) {
        out["fourth_text"] = area.fourth_text;
    }
    out["read_code"] = area.read_code;
    out["write_code"] = area.write_code;
    out["max_block"] = area.max_block;
    out["address_step"] = area.address_step;
    // Created as an array up front: with no ranges the key would otherwise be missing or null, and
    // ReadAreaJson insists on a list. The same goes for rules below.
    out["ranges"] = Json::array();
    for (const auto& range : area.ranges) {
        out["ranges"].push_back(Json{{"virtual_start", range.virtual_start},
                                     {"virtual_end", range.virtual_end},
                                     {"physical_start", range.physical_start},
                                     {"physical_end", range.physical_end}});
    }
    out["rules"] = Json::array();
    for (const auto& rule : area.rules) {
        Json entry{{"first_address", rule.first_address}, {"last_address", rule.last_address},
                   {"ratio", RatioToJson(rule.ratio)},    {"offset", rule.offset},
                   {"round_mode", rule.round_mode},       {"area_kind", rule.area_kind}};
        // Written only when set, since ReadRule takes a missing reserved as 0.
        if (rule.reserved != 0) {
            entry["reserved"] = rule.reserved;
        }
        out["rules"].push_back(entry);
    }
    return out;
}

} // namespace fieldlink_tools
