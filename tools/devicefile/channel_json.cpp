/*
 * Converts one channel between its JSON object and the driver's channel record, with the extras
 * the blob has no place for kept in ChannelNotes. ReadChannelJson checks the fields, resolves
 * area, type and access names to numbers, and works out the physical address from the register map
 * when the JSON does not give it. ChannelToJson goes the other way and leaves out several values
 * that reading would fill in by itself. The two must agree on those defaults, or a device would
 * change on its way through JSON. Both need the area list, so the areas have to be known before
 * the channels.
 */
#include <cctype>

#include "regmap/data_type_codes.h"
#include "tools/devicefile/device_json_parts.h"
#include "tools/devicefile/type_names.h"

namespace fieldlink_tools {

namespace {

bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters: tolower is undefined for a negative char, which a byte above 127 can
        // be where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string AreaNames(const std::vector<testbed::BlobArea>& areas) {
    std::string names;
    for (const auto& area : areas) {
        names += (names.empty() ? "" : ", ") + area.name;
    }
    return names.empty() ? std::string("no areas") : names;
}

// Takes an area by name or by number. An exact name wins over one that differs in case, and within
// each pass the first match wins: with areas "DB" and "db", the text "db" gives 1 and "Db" gives
// 0.
int ReadArea(const JsonObject& channel, const std::vector<testbed::BlobArea>& areas,
             bool unchecked) {
    const Json& value = channel.At("area");
    if (value.is_string()) {
        const std::string name = value.get<std::string>();
        for (size_t i = 0; i < areas.size(); ++i) {
            if (areas[i].name == name) {
                return static_cast<int>(i);
            }
        }
        for (size_t i = 0; i < areas.size(); ++i) {
            if (SameLetters(areas[i].name, name)) {
                return static_cast<int>(i);
            }
        }
        // The code below reads a number, so it counts on Fail not returning for a text value. The
        // unchecked flag does not help here: a name has to match an area.
        channel.Fail("area",
                     "\"" + name + "\" is not an area (the map has " + AreaNames(areas) + ")");
    }
    const int area = static_cast<int>(channel.Int("area", kI32Min, kI32Max));
    // An unchecked channel may carry an area number outside the map, as a decoded blob can. The
    // signed test comes first, so a negative number is not cast to a huge index.
    if (!unchecked && (area < 0 || static_cast<size_t>(area) >= areas.size())) {
        std::string valid = "the map has no areas";
        if (areas.size() == 1) {
            valid = "the only area is 0: " + AreaNames(areas);
        } else if (!areas.empty()) {
            // With three areas A, B and C this reads "areas are 0..2: A, B, C".
            valid = "areas are 0.." + std::to_string(areas.size() - 1) + ": " + AreaNames(areas);
        }
        channel.Fail("area", std::to_string(area) + " is not an area (" + valid + ")");
    }
    return area;
}

// A name has to be known, and a negative code from the table means it is not. A number is taken as
// it stands, so type codes without a name can be written too.
int ReadType(const JsonObject& channel) {
    const Json& value = channel.At("type");
    if (value.is_string()) {
        const int code = TypeCode(value.get<std::string>());
        if (code < 0) {
            channel.Fail("type", value.dump() +
                                     " is not a data type (BT00..BT31, BIT, BUB, BB, BD, WUB, WB, "
                                     "WD, DUB, DB, DD, DF, STR, or a code number)");
        }
        return code;
    }
    return static_cast<int>(channel.Int("type", kI32Min, kI32Max));
}

int ReadAccess(const JsonObject& channel) {
    if (!channel.Has("access")) {
        // A channel without the field gets access code 2. ChannelToJson writes the field out even
        // for that value.
        return 2;
    }
    const Json& value = channel.At("access");
    if (value.is_string()) {
        const int access = AccessCode(value.get<std::string>());
        if (access < 0) {
            channel.Fail("access", value.dump() + " is not \"ro\", \"wo\" or \"rw\"");
        }
        return access;
    }
    return static_cast<int>(channel.Int("access", kI32Min, kI32Max));
}

// Accepts true and false as 1 and 0, and also a plain number, because the record can hold other
// values such as 2. A missing field counts as 1.
int ReadReferenced(const JsonObject& channel) {
    if (channel.Has("referenced") && channel.At("referenced").is_boolean()) {
        return channel.At("referenced").get<bool>() ? 1 : 0;
    }
    return static_cast<int>(channel.Int("referenced", kI32Min, kI32Max, 1));
}

// Asks the driver's own register map for the address, so the result matches what the driver would
// work out. It reads area, data_type and address from the half-filled channel, which must be set
// before the call. The area must also be inside the list, since the error text indexes it.
int32_t ComputePhysical(const JsonObject& channel, const std::vector<testbed::BlobArea>& areas,
                        const OrvaDrivers::Channel& out) {
    const OrvaDrivers::PlcConfig map = ToPlcConfig(areas);
    const uint32_t physical = map.get_physical_address(static_cast<uint32_t>(out.area),
                                                       static_cast<uint32_t>(out.data_type),
                                                       static_cast<uint32_t>(out.address));
    if (physical == OrvaDrivers::kNoAddress) {
        channel.Fail("address", std::to_string(out.address) + " has no physical address in area " +
                                    areas[static_cast<size_t>(out.area)].name +
                                    " (no rule and range cover it)");
    }
    return static_cast<int32_t>(physical);
}

} // namespace

void ReadChannelJson(const Json& value, const std::string& path,
                     const std::vector<testbed::BlobArea>& areas, size_t position,
                     OrvaDrivers::Channel& out, ChannelNotes& notes,
                     std::vector<std::string>* warnings) {
    JsonObject channel(value, path);
    channel.RejectUnknown({"name", "area", "address", "physical_address", "type", "string_length",
                           "access", "referenced", "index", "span", "value_type", "unchecked"});
    notes = ChannelNotes{};
    notes.name = channel.Name("name", std::string());
    // FindChannel tries names before numbers, so a channel named "3" would hide the channel at
    // position 3.
    if (LooksLikeChannelNumber(notes.name)) {
        channel.Fail("name", "\"" + notes.name +
                                 "\" reads as a channel number; a name must not be a number");
    }
    notes.unchecked = channel.Flag("unchecked", false);
    if (!channel.Has("area")) {
        channel.Fail("area", "missing");
    }
    if (!channel.Has("type")) {
        channel.Fail("type", "missing");
    }
    out = OrvaDrivers::Channel{};
    // The index defaults to the channel's position in the list, which is also why ChannelToJson
    // leaves it out when the two are equal.
    out.index = static_cast<int32_t>(
        channel.Int("index", kI32Min, kI32Max, static_cast<int64_t>(position)));
    out.area = ReadArea(channel, areas, notes.unchecked);
    out.address = static_cast<int32_t>(channel.Int("address", kI32Min, kI32Max));
    out.data_type = ReadType(channel);
    out.string_length = static_cast<int32_t>(channel.Int("string_length", kI32Min, kI32Max, 0));
    out.span = static_cast<int32_t>(channel.Int("span", kI32Min, kI32Max, 0));
    out.access = ReadAccess(channel);
    out.referenced = ReadReferenced(channel);
    // A given address is taken without comparing it to the map. That keeps the value from a
    // decoded blob even where the map would give another one.
    if (channel.Has("physical_address")) {
        out.physical_address =
            static_cast<int32_t>(channel.Int("physical_address", kI32Min, kI32Max));
    } else if (notes.unchecked) {
        // An unchecked channel may have an area outside the map, so there is nothing to compute
        // the address from.
        channel.Fail("physical_address", "missing (an unchecked channel gives it)");
    } else {
        out.physical_address = ComputePhysical(channel, areas, out);
    }
    // The default for the data type is set first; a value_type in the JSON then replaces it.
    notes.value_type = DefaultValueType(out.data_type);
    if (channel.Has("value_type") && !ValueTypeOf(channel.Text("value_type"), notes.value_type)) {
        channel.Fail("value_type",
                     channel.At("value_type").dump() + " is not \"int\", \"double\" or \"text\"");
    }
    if (warnings != nullptr && out.data_type == OrvaDrivers::kCodeText && out.string_length <= 0) {
        warnings->push_back(channel.PathOf("string_length") +
                            ": a text channel without a length reads and writes nothing");
    }
}

Json ChannelToJson(const OrvaDrivers::Channel& channel, const ChannelNotes& notes,
                   const std::vector<testbed::BlobArea>& areas, size_t position) {
    Json out;
    if (!notes.name.empty()) {
        out["name"] = notes.name;
    }
    const bool valid_area = channel.area >= 0 && static_cast<size_t>(channel.area) < areas.size();
    // The name is written when it is not empty and no other area has the same one, ignoring case.
    // Otherwise the number is written, so that reading the JSON again cannot pick another area.
    bool unique_name = valid_area && !areas[static_cast<size_t>(channel.area)].name.empty();
    for (size_t i = 0; unique_name && i < areas.size(); ++i) {
        unique_name = i == static_cast<size_t>(channel.area) ||
                      !SameLetters(areas[i].name, areas[static_cast<size_t>(channel.area)].name);
    }
    if (unique_name) {
        out["area"] = areas[static_cast<size_t>(channel.area)].name;
    } else {
        out["area"] = channel.area;
    }
    out["address"] = channel.address;
    out["physical_address"] = channel.physical_address;
    const std::string type = TypeName(channel.data_type);
    // An empty name means the code has none, and the bare number is written so that it survives
    // the way back. Access below works the same way.
    if (type.empty()) {
        out["type"] = channel.data_type;
    } else {
        out["type"] = type;
    }
    // A text channel shows its length even when it is 0, since that length decides how much text
    // it holds. For other types 0 is the default on reading and is left out.
    if (channel.string_length != 0 || channel.data_type == OrvaDrivers::kCodeText) {
        out["string_length"] = channel.string_length;
    }
    const std::string access = AccessName(channel.access);
    if (access.empty()) {
        out["access"] = channel.access;
    } else {
        out["access"] = access;
    }
    // Only 0 and 1 can become booleans without loss; a 2 stays a number.
    if (channel.referenced == 0 || channel.referenced == 1) {
        out["referenced"] = channel.referenced == 1;
    } else {
        out["referenced"] = channel.referenced;
    }
    if (channel.index != static_cast<int32_t>(position)) {
        out["index"] = channel.index;
    }
    if (channel.span != 0) {
        out["span"] = channel.span;
    }
    // The value type is not part of the channel record, so it appears just when it differs from
    // what the data type gives.
    if (notes.value_type != DefaultValueType(channel.data_type)) {
        out["value_type"] = ValueTypeName(notes.value_type);
    }
    if (notes.unchecked) {
        out["unchecked"] = true;
    }
    return out;
}

} // namespace fieldlink_tools
