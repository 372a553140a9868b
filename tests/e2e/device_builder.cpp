/*
 * Builds a device description as JSON, starting from a fixed template of seven areas. The
 * constructor writes the byte orders and the time-out into the property record, Set overwrites
 * single fields there, and Add appends channels that refer to areas by name. Nothing is checked
 * here, so a wrong field or area shows only when the JSON is compiled.
 */
#include "tests/e2e/device_builder.h"

namespace fieldlink_e2e {

DeviceBuilder::DeviceBuilder(const Orders& orders)
    : json_(Json::parse(R"({
      "property": {"station": 1, "register_multi_write": 1},
      "areas": [
        {"name": "C", "read_code": 1, "write_code": 5, "max_block": 64, "kind": 0},
        {"name": "DI", "read_code": 2, "write_code": 255, "max_block": 64, "kind": 0},
        {"name": "HR", "read_code": 3, "write_code": 16, "max_block": 60, "kind": 9},
        {"name": "IR", "read_code": 4, "write_code": 255, "max_block": 60, "kind": 9},
        {"name": "HB", "read_code": 3, "write_code": 6, "max_block": 60,
         "rules": [{"first_address": 0, "last_address": 1999, "ratio": 0.5, "area_kind": 5}],
         "ranges": [{"virtual_start": 0, "virtual_end": 999, "physical_start": 200}]},
        {"name": "H6", "read_code": 3, "write_code": 6, "max_block": 60, "kind": 9},
        {"name": "CM", "read_code": 1, "write_code": 15, "max_block": 64, "kind": 0}
      ],
      "channels": []
    })")) {
    Json& property = json_["property"];
    property["timeout"] = kDeviceTimeoutMs;
    property["word_format"] = orders.word;
    property["dword_format"] = orders.dword;
    property["float_format"] = orders.flt;
    property["string_encoding"] = orders.encoding;
    property["string_order"] = orders.string_order;
}

DeviceBuilder& DeviceBuilder::Set(const char* field, int value) {
    json_["property"][field] = value;
    return *this;
}

// The number returned is the channel's place in the list, starting at 0, and adding the same
// address twice gives two channels. A string_length of 0 is left out of the JSON.
int DeviceBuilder::Add(const std::string& area, int address, const std::string& type,
                       int string_length, const std::string& access) {
    Json channel{{"area", area}, {"address", address}, {"type", type}, {"access", access}};
    if (string_length > 0) {
        channel["string_length"] = string_length;
    }
    json_["channels"].push_back(channel);
    return static_cast<int>(json_["channels"].size()) - 1;
}

} // namespace fieldlink_e2e
