/*
 * Turns the JSON description of a station into full-size bit and register tables, along with its
 * rules, link and fault text. LoadStationFile reads the file and passes the JSON to
 * ReadStationJson, which sends bit lists through ReadBits and register lists through
 * ReadRegisters. A register entry is first encoded as wire bytes in the order it asks for, then
 * cut into registers and copied to its address. Bad input is raised as a FieldError deep in the
 * helpers and becomes false plus a message in ReadStationJson. The caller's description is
 * replaced only after the whole object has been read.
 */
#include "tools/sim/station_file.h"

#include "tools/devicefile/device_file.h"
#include "tools/devicefile/device_json_parts.h"
#include "tools/devicefile/json_fields.h"
#include "tools/sim/register_values.h"

namespace fieldlink_sim {

namespace {

using fieldlink_tools::FieldError;
using fieldlink_tools::Indexed;
using fieldlink_tools::Json;
using fieldlink_tools::JsonObject;

constexpr int64_t kLastAddress = kTableSize - 1;

// Entries are applied in list order, so where two overlap the later one wins, and cells that no
// entry names keep their value. An empty "bits" list passes and writes nothing.
void ReadBits(const Json& list, const std::string& path, std::vector<uint8_t>& table) {
    if (!list.is_array()) {
        throw FieldError(path + ": must be a list [ ... ]");
    }
    for (size_t i = 0; i < list.size(); ++i) {
        JsonObject entry(list[i], Indexed(path, i));
        entry.RejectUnknown({"address", "bits"});
        const int64_t address = entry.Int("address", 0, kLastAddress);
        if (!entry.Has("bits") || !entry.At("bits").is_array()) {
            entry.Fail("bits", "missing: a list of 0 and 1");
        }
        const Json& bits = entry.At("bits");
        for (size_t b = 0; b < bits.size(); ++b) {
            const int64_t at = address + static_cast<int64_t>(b);
            // The position is checked before the write below, so a run cannot leave the table:
            // address 65534 with three bits fails at b = 2, where at is 65536. JSON true and false
            // do not compare equal to 1 and 0, hence their own test.
            if (at > kLastAddress || !(bits[b] == 0 || bits[b] == 1 || bits[b].is_boolean())) {
                entry.Fail("bits",
                           "entry " + std::to_string(b) + " is not 0 or 1 inside the table");
            }
            table[static_cast<size_t>(at)] =
                bits[b].is_boolean() ? (bits[b].get<bool>() ? 1 : 0) : bits[b].get<uint8_t>();
        }
    }
}

// Without an "order" key the default is "1234" for a 32-bit value and "12" for a 16-bit one. The
// lookups mark an unknown name with a negative number, which is refused here before it can reach
// the Wire functions.
int OrderOf(const JsonObject& entry, bool wide) {
    const std::string name = entry.Text("order", std::string(wide ? "1234" : "12"));
    const int order = wide ? DwordOrderOf(name) : WordOrderOf(name);
    if (order < 0) {
        entry.Fail("order",
                   "\"" + name + "\" is not " + (wide ? "1234, 2143, 3412 or 4321" : "12 or 21"));
    }
    return order;
}

// The order of steps matters: encode, swap, then fit to size. The "registers" count has the last
// word on length, so a shorter text is filled up with zero bytes and a longer one is cut without
// an error. With registers = 3 the result is 6 bytes, whatever the text.
Bytes TextBytes(const JsonObject& entry) {
    Bytes bytes;
    std::string reason;
    if (!EncodeText(entry.Text("text"), entry.Text("encoding", std::string("ascii")), bytes,
                    reason)) {
        entry.Fail("encoding", reason);
    }
    if (entry.Flag("swap", false)) {
        bytes = SwapPairs(bytes);
    }
    if (entry.Has("registers")) {
        const int64_t registers = entry.Int("registers", 0, kTableSize);
        bytes.resize(static_cast<size_t>(registers * 2), 0);
    }
    return bytes;
}

// The wire bytes one register entry stands for.
Bytes EntryBytes(const JsonObject& entry) {
    static const char* const kKinds[] = {"words", "bytes", "u16",   "i16",   "u32",
                                         "i32",   "float", "bcd16", "bcd32", "text"};
    int given = 0;
    for (const char* kind : kKinds) {
        given += entry.Has(kind) ? 1 : 0;
    }
    // With exactly one kind present, the chain of branches below cannot hide a second value, and
    // its final else can only mean "text". No kind at all is refused as well.
    if (given != 1) {
        entry.Fail("address", "give exactly one of words, bytes, u16, i16, u32, i32, float, "
                              "bcd16, bcd32, text");
    }
    Bytes bytes;
    if (entry.Has("words") || entry.Has("bytes")) {
        const bool words = entry.Has("words");
        const char* key = words ? "words" : "bytes";
        const Json& list = entry.At(key);
        if (!list.is_array()) {
            entry.Fail(key, "must be a list");
        }
        for (size_t i = 0; i < list.size(); ++i) {
            int64_t v = 0;
            if (!fieldlink_tools::JsonInteger(list[i], v) || v < 0 || v > (words ? 0xFFFF : 0xFF)) {
                entry.Fail(key, "entry " + std::to_string(i) + " is not a " + (words ? "16" : "8") +
                                    "-bit value");
            }
            // A word goes out high byte first, so 0x1234 becomes 12 34. An item of "bytes" is at
            // most 0xFF and adds a single byte, and neither form looks at "order".
            if (words) {
                bytes.push_back(static_cast<unsigned char>(v >> 8));
            }
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        }
    } else if (entry.Has("u16") || entry.Has("i16")) {
        const int64_t v =
            entry.Has("u16") ? entry.Int("u16", 0, 0xFFFF) : entry.Int("i16", -32768, 32767);
        // The mask keeps the two's complement pattern of a negative i16: -2 becomes 0xFFFE. The
        // 32-bit branch does the same with i32.
        bytes = Wire16(static_cast<uint16_t>(v & 0xFFFF), OrderOf(entry, false));
    } else if (entry.Has("bcd16")) {
        // Four decimal digits fill 16 bits at four bits a digit, so 9999 is the largest value that
        // fits; 1234 is stored as 0x1234. For bcd32 the limit is eight digits.
        bytes = Wire16(
            static_cast<uint16_t>(DecimalToBcd(static_cast<uint32_t>(entry.Int("bcd16", 0, 9999)))),
            OrderOf(entry, false));
    } else if (entry.Has("u32") || entry.Has("i32")) {
        const int64_t v = entry.Has("u32") ? entry.Int("u32", 0, 0xFFFFFFFFLL)
                                           : entry.Int("i32", -2147483648LL, 2147483647LL);
        bytes = Wire32(static_cast<uint32_t>(v & 0xFFFFFFFFLL), OrderOf(entry, true));
    } else if (entry.Has("bcd32")) {
        bytes = Wire32(DecimalToBcd(static_cast<uint32_t>(entry.Int("bcd32", 0, 99999999))),
                       OrderOf(entry, true));
    } else if (entry.Has("float")) {
        // The number is narrowed to single precision, so 0.1 is stored as the nearest 32-bit
        // float.
        bytes = WireFloat(static_cast<float>(entry.Number("float")), OrderOf(entry, true));
    } else {
        bytes = TextBytes(entry);
    }
    return bytes;
}

// Works like ReadBits: later entries overwrite earlier ones, and registers not mentioned stay as
// they were.
void ReadRegisters(const Json& list, const std::string& path, std::vector<uint16_t>& table) {
    if (!list.is_array()) {
        throw FieldError(path + ": must be a list [ ... ]");
    }
    for (size_t i = 0; i < list.size(); ++i) {
        JsonObject entry(list[i], Indexed(path, i));
        entry.RejectUnknown({"address", "words", "bytes", "u16", "i16", "u32", "i32", "float",
                             "bcd16", "bcd32", "text", "encoding", "swap", "registers", "order"});
        const int64_t address = entry.Int("address", 0, kLastAddress);
        const std::vector<uint16_t> registers = WireToRegisters(EntryBytes(entry));
        // The whole value is measured before its first register is stored. Two registers at 65534
        // end at 65536 and fit; at 65535 they would end at 65537 and are refused.
        if (address + static_cast<int64_t>(registers.size()) > kTableSize) {
            entry.Fail("address", "the value runs past register 65535");
        }
        for (size_t r = 0; r < registers.size(); ++r) {
            table[static_cast<size_t>(address) + r] = registers[r];
        }
    }
}

} // namespace

// Works on a local description, so a failure halfway leaves the caller's station untouched.
// FieldError is the one exception type turned into a message here; others pass through to the
// caller.
bool ReadStationJson(const nlohmann::ordered_json& json, StationDescription& station,
                     std::string& error) {
    StationDescription out;
    try {
        JsonObject top(json, "");
        // This list also has to hold the keys that ReadStationRules reads, because that function
        // does not check the top object for unknown names. A new rule key missing here would make
        // the file be refused.
        top.RejectUnknown({"station", "link", "coils", "discrete_inputs", "holding_registers",
                           "input_registers", "holes", "largest_request", "write_functions",
                           "read_functions", "reply_delay_ms", "reply_jitter_ms", "request_gap_ms",
                           "fault"});
        out.rules = ReadStationRules(json);
        out.station = static_cast<int>(top.Int("station", 0, 247, 1));
        if (top.Has("link")) {
            out.link = fieldlink_tools::ReadLinkJson(top.At("link"), "link");
        }
        if (top.Has("fault")) {
            out.fault = top.Text("fault");
        }
        // A table without a key keeps the zeros it was built with. The same holds for the three
        // tables below.
        if (top.Has("coils")) {
            ReadBits(top.At("coils"), "coils", out.tables.coils);
        }
        if (top.Has("discrete_inputs")) {
            ReadBits(top.At("discrete_inputs"), "discrete_inputs", out.tables.discrete);
        }
        if (top.Has("holding_registers")) {
            ReadRegisters(top.At("holding_registers"), "holding_registers", out.tables.holding);
        }
        if (top.Has("input_registers")) {
            ReadRegisters(top.At("input_registers"), "input_registers", out.tables.input);
        }
    } catch (const FieldError& e) {
        error = e.what();
        return false;
    }
    station = std::move(out);
    return true;
}

bool LoadStationFile(const std::string& path, StationDescription& station, std::string& error) {
    Json json;
    if (!fieldlink_tools::ReadJsonFile(path, json, error)) {
        return false;
    }
    // The path is put in front of the field error, because ReadStationJson knows the field but not
    // the file it came from.
    if (!ReadStationJson(json, station, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace fieldlink_sim
