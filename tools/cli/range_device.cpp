/*
 * Turns the options of a read into a device description in JSON. One RangeRequest carries the
 * state: AddRangeOptions binds the command line to it, ResolveRef turns the reference text into a
 * table and a wire address, and RangeDeviceJson checks the result and builds the JSON. That order
 * matters, since ResolveRef fills in an empty table name and the later check refuses one. The text
 * helpers print addresses and values back in the request's own notation, using the offset and
 * width ResolveRef stored.
 */
#include "tools/cli/range_device.h"

#include <array>

#include "records/modbus.h"
#include "tools/channel_values.h"
#include "tools/devicefile/device_json_parts.h"

namespace fieldlink_cli {

namespace {

// The largest request of each read function (the Modbus limits).
constexpr int kMaxRegisters = OrvaDrivers::modbus::kMaxReadRegisters;
constexpr int kMaxBits = OrvaDrivers::modbus::kMaxReadBits;
constexpr int kLastAddress = 65535;

struct Table {
    const char* option;
    const char* area;
    int read_code;
    int write_code;
    bool bits;
};

// A write_code of 255 marks a table that is not written; ChannelsJson turns it into read-only
// access.
constexpr std::array<Table, 4> kTables = {{
    {"holding", "HR", 3, 16, false},
    {"input", "IR", 4, 255, false},
    {"coils", "C", 1, 5, true},
    {"discrete", "DI", 2, 255, true},
}};

// A registers value of 0 marks a text: CheckRange tests for it, and the whole range then becomes
// one channel.
struct ValueType {
    const char* option;
    const char* channel_type;
    int registers; // per value; a text takes --count registers
};

// hex has the same channel type as u16 and is read the same way; the difference comes when
// RangeValueText prints it.
constexpr std::array<ValueType, 10> kTypes = {{
    {"u16", "WUB", 1},
    {"i16", "WB", 1},
    {"u32", "DUB", 2},
    {"i32", "DB", 2},
    {"float", "DF", 2},
    {"bcd16", "WD", 1},
    {"bcd32", "DD", 2},
    {"hex", "WUB", 1},
    {"text", "STR", 0},
    {"bit", "BIT", 1},
}};

// Byte orders by their index in the property record.
constexpr std::array<const char*, 4> kOrders = {"1234", "2143", "3412", "4321"};

const Table* FindTable(const std::string& name) {
    for (const auto& table : kTables) {
        if (name == table.option) {
            return &table;
        }
    }
    return nullptr;
}

const ValueType* FindType(const std::string& name) {
    for (const auto& type : kTypes) {
        if (name == type.option) {
            return &type;
        }
    }
    return nullptr;
}

// The index itself goes into the property record, so the sequence of kOrders must not change; -1
// means an unknown order.
int OrderIndex(const std::string& order) {
    for (size_t i = 0; i < kOrders.size(); ++i) {
        if (order == kOrders[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The type the request names, checked against its table.
const ValueType* ChooseType(const RangeRequest& request, const Table& table, std::string& error) {
    const std::string name = request.type.empty() ? (table.bits ? "bit" : "u16") : request.type;
    const ValueType* type = FindType(name);
    if (type == nullptr) {
        error = "--type " + name + " is not u16, i16, u32, i32, float, bcd16, bcd32, hex or text";
    } else if (table.bits != (name == "bit")) {
        error = table.bits ? std::string("--type ") + name + ": " + table.option +
                                 " hold bits; leave --type out"
                           : "--type bit: registers hold u16, i16, ... values";
        // The type exists but does not fit the table; null makes CheckRange stop with the error
        // set here.
        type = nullptr;
    }
    return type;
}

} // namespace

void AddRangeOptions(CLI::App& command, RangeRequest& request) {
    command.add_option("--table", request.table, "holding (the default), input, coils or discrete");
    command
        .add_option("--ref", request.ref_text,
                    "first register or bit: its address on the wire (the first is 0, like "
                    "mbpoll -0), or without --table as manuals write it: 40001 is holding "
                    "register 0, 3xxxx input, 1xxxx discrete, 0xxxx coils registers (five or "
                    "six digits: 400001)")
        ->capture_default_str();
    command.add_flag("--one-based", request.one_based,
                     "--ref counts from 1: --ref 1 is address 0, as mbpoll counts");
    command
        .add_option("--count", request.count,
                    "values to read (for text: registers); above one request's limit the "
                    "driver plans several")
        ->capture_default_str();
    command.add_option("--type", request.type,
                       "u16 (default), i16, u32, i32, float, bcd16, bcd32, hex or text; coils "
                       "and inputs are bits");
    command
        .add_option("--order", request.order,
                    "byte order of 32-bit values: 1234, 2143, 3412 or 4321 (bytes from the "
                    "most significant, as on the wire); 2143 and 4321 also swap 16-bit values")
        ->capture_default_str();
}

bool ResolveRef(RangeRequest& request, std::string& error, std::string& warning) {
    const std::string& text = request.ref_text;
    // At most six characters, digits alone: std::stoi cannot overflow and a sign is refused.
    // Numbers from 65536 up can still pass as plain addresses here; CheckRange turns them down.
    const bool digits = !text.empty() && text.size() <= 6 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        error = "--ref " + text + " is not an address (0..65535) or a reference like 40001";
        return false;
    }
    const int number = std::stoi(text);
    // Cleared first because the plain-address path at the end sets neither, and values from an
    // earlier call would spoil the printed references.
    request.shown_offset = 0;
    request.shown_width = 0;
    // 40001 as manuals write it: the first digit names the table
    static const char* const kPrefixTables[] = {"coils", "discrete", nullptr, "input", "holding"};
    const int prefix = text[0] - '0';
    // Manual notation applies when no table was given. 40001 has prefix 4 and index 1, which gives
    // holding, wire address 0 and offset 40001. 00001 gives coil address 0 with offset 1, and the
    // width of 5 restores its leading zeros in print. This path returns before one_based is looked
    // at, as such references already count from 1.
    if (request.table.empty() && (text.size() == 5 || text.size() == 6) && prefix <= 4 &&
        kPrefixTables[prefix] != nullptr) {
        const int scale = text.size() == 5 ? 10000 : 100000;
        const int index = std::stoi(text.substr(1));
        // Index 0 names no register, so 40000 falls through and becomes plain address 40000. With
        // six digits the index runs to 65536: 465536 is holding address 65535.
        if (index >= 1 && index <= (text.size() == 5 ? 9999 : kLastAddress + 1)) {
            request.table = kPrefixTables[prefix];
            request.ref = index - 1;
            request.shown_offset = prefix * scale + 1;
            request.shown_width = static_cast<int>(text.size());
            return true;
        }
    }
    // Reached by text that is no manual reference, such as 100 or 20001, and by any reference
    // given along with a table.
    if (request.table.empty()) {
        request.table = "holding";
    } else if (number >= 30001) {
        // No error, since 40001 is also a valid wire address; the request goes on with it.
        warning = "--ref " + text + " with --table " + request.table + " is " + request.table +
                  " address " + std::to_string(number - (request.one_based ? 1 : 0)) +
                  "; for the manual's " + text + " leave --table out";
    }
    if (request.one_based) {
        if (number < 1) {
            error = "--ref 0: with --one-based the first is 1";
            return false;
        }
        request.ref = number - 1;
        request.shown_offset = 1;
        return true;
    }
    request.ref = number;
    return true;
}

std::string RangeRefText(const RangeRequest& request, int address, const std::string& area) {
    char shown[16];
    // Adding the offset undoes ResolveRef: address 9 with offset 40001 prints as 40010. A width of
    // 0 means no padding.
    std::snprintf(shown, sizeof shown, "%0*d", request.shown_width, address + request.shown_offset);
    if (request.shown_offset == 0) {
        return "[" + std::string(shown) + "]";
    }
    return "[" + std::string(shown) + "] (" + area + " " + std::to_string(address) + ")";
}

bool ShowsHex(const RangeRequest& request) {
    return request.type == "hex";
}

std::string RangeValueText(const testbed::MemoryRtdb::Slot* slot, bool hex) {
    // A slot never stored to has no integer worth showing, so even for hex it goes to SlotText.
    if (hex && slot != nullptr && slot->stores > 0) {
        char text[16];
        // The mask keeps one register's 16 bits; a stored -1 would otherwise print as 0xFFFFFFFF.
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(slot->integer) & 0xFFFFu);
        return text;
    }
    return fieldlink_tools::SlotText(slot);
}

namespace {

// A range checked against its table: what the device file is made from.
struct CheckedRange {
    const Table* table = nullptr;
    const ValueType* type = nullptr;
    int order = 0;     // index of --order
    bool text = false; // one channel over the whole range
    int limit = 0;     // values one request can carry
    int units = 0;     // registers or bits in the range
};

// The table is looked up first because the type check and the request limit depend on it. On
// failure the range may be partly filled, so use it only after true.
bool CheckRange(const RangeRequest& request, CheckedRange& range, std::string& error) {
    range.table = FindTable(request.table);
    if (range.table == nullptr) {
        error = "--table " + request.table + " is not holding, input, coils or discrete";
        return false;
    }
    range.type = ChooseType(request, *range.table, error);
    if (range.type == nullptr) {
        return false;
    }
    range.order = OrderIndex(request.order);
    if (range.order < 0) {
        error = "--order " + request.order + " is not 1234, 2143, 3412 or 4321";
        return false;
    }
    if (request.ref < 0 || request.ref > kLastAddress) {
        error = "--ref " + std::to_string(request.ref) + " is outside 0.." +
                std::to_string(kLastAddress);
        return false;
    }
    range.text = range.type->registers == 0;
    range.limit = range.table->bits ? kMaxBits : kMaxRegisters;
    // A text is held to one request's limit; other counts may exceed it and are bounded by the
    // last address below.
    if (request.count < 1 || (range.text && request.count > range.limit)) {
        error = "--count " + std::to_string(request.count) + " is outside 1.." +
                std::to_string(range.text ? range.limit : kLastAddress + 1) +
                (range.text ? " (a text comes in one request)" : "");
        return false;
    }
    range.units = range.text ? request.count : request.count * range.type->registers;
    // The last unit must still have an address: one u32 at 65534 ends at 65535 and passes, while
    // two take 4 units, end at 65537 and fail.
    if (request.ref + range.units - 1 > kLastAddress) {
        error = "--ref " + std::to_string(request.ref) + " --count " +
                std::to_string(request.count) + " ends past address " +
                std::to_string(kLastAddress);
        return false;
    }
    return true;
}

// Order 4321 has index 3, so word_format becomes 1 and both 32-bit formats 3; 3412 has index 2 and
// leaves word_format at 0.
fieldlink_tools::Json PropertyJson(const RangeRequest& request, const CheckedRange& range) {
    fieldlink_tools::Json property;
    property["station"] = request.station;
    property["timeout"] = request.timeout_ms;
    property["word_format"] = range.order % 2; // 2143 and 4321 swap the two bytes of a register
    property["dword_format"] = range.order;
    property["float_format"] = range.order;
    return property;
}

fieldlink_tools::Json AreaJson(const CheckedRange& range) {
    fieldlink_tools::Json area;
    area["name"] = range.table->area;
    area["read_code"] = range.table->read_code;
    area["write_code"] = range.table->write_code;
    area["max_block"] = range.limit;
    area["kind"] = range.table->bits ? 0 : 9;
    return area;
}

fieldlink_tools::Json ChannelsJson(const RangeRequest& request, const CheckedRange& range) {
    fieldlink_tools::Json channels = fieldlink_tools::Json::array();
    // The step is the width of one value: three floats from 10 make 6 units and land on 10, 12 and
    // 14. A text steps over the whole range at once, which yields a single channel.
    const int step = range.text ? range.units : range.type->registers;
    for (int address = request.ref; address < request.ref + range.units; address += step) {
        fieldlink_tools::Json channel;
        channel["name"] = request.table + "_" + std::to_string(address);
        channel["area"] = range.table->area;
        channel["address"] = address;
        channel["type"] = range.type->channel_type;
        if (range.text) {
            // Counted in bytes, two to a register.
            channel["string_length"] = range.units * 2;
        }
        if (range.table->write_code == 255) {
            channel["access"] = "ro";
        }
        channels.push_back(channel);
    }
    return channels;
}

} // namespace

bool RangeDeviceJson(const RangeRequest& request, const fieldlink_tools::LinkSettings& link,
                     fieldlink_tools::Json& file, std::string& error) {
    CheckedRange range;
    // Nothing is written to file before the range has passed, so a refusal leaves the caller's
    // object unchanged.
    if (!CheckRange(request, range, error)) {
        return false;
    }
    file = fieldlink_tools::Json::object();
    file["comment"] = "made by fieldlink read: " + std::to_string(request.count) + " x " +
                      (request.type.empty() ? "default" : request.type) + " from " + request.table +
                      " " + std::to_string(request.ref);
    file["link"] = fieldlink_tools::LinkToJson(link);
    file["property"] = PropertyJson(request, range);
    file["areas"] = fieldlink_tools::Json::array({AreaJson(range)});
    file["channels"] = ChannelsJson(request, range);
    return true;
}

} // namespace fieldlink_cli
