/*
 * Converts a device's property record and serial link between JSON and the model, and builds the
 * driver's register map from the areas. A table of one-byte fields drives reading and the check
 * against a shortened record, while writing names each field itself. Readers fill absent keys with
 * defaults and throw FieldError on bad ones; writers leave out optional keys that hold nothing,
 * which the readers then restore as zero, empty or false.
 */
#include "tools/devicefile/blob_reading.h"
#include "tools/devicefile/device_json_parts.h"

namespace fieldlink_tools {

namespace {

constexpr const char* kRejected = " (the driver rejects the blob with 3004)";

// One single-byte field of the property record. The member pointer lets one loop fill and check
// them all; timeout is two bytes wide and is therefore handled apart.
struct ByteField {
    const char* name;
    uint8_t testbed::BlobProperty::*field;
    int64_t max; // largest value the driver takes
    int64_t fallback;
    size_t offset; // in the record
};

const ByteField kByteFields[] = {
    {"station", &testbed::BlobProperty::station, 255, 1, 0},
    {"word_format", &testbed::BlobProperty::word_format, OrvaDrivers::kMaxWordFormat, 0, 4},
    {"dword_format", &testbed::BlobProperty::dword_format, OrvaDrivers::kMaxDwordFormat, 0, 5},
    {"float_format", &testbed::BlobProperty::float_format, OrvaDrivers::kMaxFloatFormat, 0, 6},
    {"string_order", &testbed::BlobProperty::string_order, 255, 1, 7},
    {"string_encoding", &testbed::BlobProperty::string_encoding, 255, 0, 8},
    {"crc_order", &testbed::BlobProperty::crc_order, OrvaDrivers::kMaxCrcOrder, 0, 9},
    {"merge_mode", &testbed::BlobProperty::merge_mode, 255, 0, 10},
    {"coil_multi_write", &testbed::BlobProperty::coil_multi_write, 255, 0, 11},
    {"register_multi_write", &testbed::BlobProperty::register_multi_write, 255, 1, 12},
    {"reply_delay", &testbed::BlobProperty::reply_delay, 255, 0, 13},
    {"unused", &testbed::BlobProperty::unused, 255, 0, 1},
};

constexpr size_t kTimeoutOffset = 2;

} // namespace

void ReadPropertyJson(const Json& value, DeviceModel& device) {
    JsonObject property(value, "property");
    // Each name in kByteFields must appear here as well, or a file that sets the field is refused
    // as unknown before the table is looked at.
    property.RejectUnknown({"station", "timeout", "word_format", "dword_format", "float_format",
                            "string_order", "string_encoding", "crc_order", "merge_mode",
                            "coil_multi_write", "register_multi_write", "reply_delay", "unused",
                            "extra", "property_length"});
    testbed::BlobProperty& out = device.property;
    for (const auto& field : kByteFields) {
        // Two limits with two messages: a value over 255 does not fit the byte at all, while one
        // from field.max + 1 to 255 fits but gets the text about the driver.
        const int64_t v = property.Int(field.name, 0, 255, field.fallback);
        if (v > field.max) {
            property.Fail(field.name, std::to_string(v) + " is not " +
                                          ValuesUpTo(static_cast<unsigned>(field.max)) + kRejected);
        }
        out.*field.field = static_cast<uint8_t>(v);
    }
    out.timeout = static_cast<uint16_t>(property.Int("timeout", 0, 65535, 1000));
    out.extra = property.HexBytes("extra");

    // The uncut length: the fixed fields plus the extra bytes that follow them. A given
    // property_length may not exceed it.
    const uint32_t full = static_cast<uint32_t>(testbed::kBlobPropertySize + out.extra.size());
    if (property.Has("property_length")) {
        const auto length =
            static_cast<uint32_t>(property.Int("property_length", 0, static_cast<int64_t>(full)));
        // Extra bytes sit behind the fixed fields, so a shortened record could not hold them in
        // full.
        if (length < full && !out.extra.empty()) {
            property.Fail("property_length", "a record cut short has no extra bytes");
        }
        // a field beyond the cut is never read: it must be 0
        for (const auto& field : kByteFields) {
            // Defaults count too, as the fields are already filled. With a length of 5, offsets 0
            // to 4 remain, and string_order at offset 7 defaults to 1, so the file must set it to
            // 0 explicitly; the same goes for register_multi_write.
            if (field.offset >= length && out.*field.field != 0) {
                property.Fail(field.name,
                              "lies beyond the record's " + std::to_string(length) + " bytes");
            }
        }
        // The default of 1000 also trips this, so a record of 2 bytes or fewer needs "timeout": 0
        // written out.
        if (kTimeoutOffset >= length && out.timeout != 0) {
            property.Fail("timeout",
                          "lies beyond the record's " + std::to_string(length) + " bytes");
        }
        // Only a shortened record stores its length. A property_length equal to the full size is
        // accepted but leaves record_length as it was.
        if (length < full) {
            device.record_length = length;
        }
    }
}

Json PropertyToJson(const DeviceModel& device) {
    const testbed::BlobProperty& p = device.property;
    Json out;
    out["station"] = p.station;
    out["timeout"] = p.timeout;
    out["word_format"] = p.word_format;
    out["dword_format"] = p.dword_format;
    out["float_format"] = p.float_format;
    out["string_order"] = p.string_order;
    out["string_encoding"] = p.string_encoding;
    out["crc_order"] = p.crc_order;
    out["merge_mode"] = p.merge_mode;
    out["coil_multi_write"] = p.coil_multi_write;
    out["register_multi_write"] = p.register_multi_write;
    out["reply_delay"] = p.reply_delay;
    // The keys from here on appear only when they carry something. A new byte field needs a line
    // in this function as well as a row in the table, or it is lost when the device is written
    // out.
    if (p.unused != 0) {
        out["unused"] = p.unused;
    }
    if (!p.extra.empty()) {
        out["extra"] = HexText(p.extra);
    }
    if (device.record_length) {
        out["property_length"] = *device.record_length;
    }
    return out;
}

// Settings are kept as indexes and codes, not as the written values, so each one is looked up and
// a failed lookup becomes an error naming the field. An empty object gives 9600 baud, 8 data bits,
// no parity, 1 stop bit and no echo.
LinkSettings ReadLinkJson(const Json& value, const std::string& path) {
    JsonObject link(value, path);
    link.RejectUnknown({"baud", "data_bits", "parity", "stop_bits", "echo"});
    LinkSettings out;
    // The upper bound keeps the value within int for the cast below; whether the rate is usable is
    // decided by SetBaud.
    const int64_t baud = link.Int("baud", 0, 10000000, 9600);
    if (!SetBaud(static_cast<int>(baud), out)) {
        link.Fail("baud", std::to_string(baud) + " is not a rate of the link table (" +
                              BaudRateList() + ")");
    }
    const int64_t data_bits = link.Int("data_bits", 7, 8, 8);
    // Int has already limited the value to 7 or 8, so this index is not checked as the two below
    // are.
    out.data_bits_index = DataBitsIndexOf(static_cast<int>(data_bits));
    const double stop_bits = link.Number("stop_bits", 1.0);
    out.stop_bits_index = StopBitsIndexOf(stop_bits);
    if (out.stop_bits_index < 0) {
        // At needs the key to be present, so the fallback given to Number must stay a value that
        // StopBitsIndexOf accepts; the same holds for parity below.
        link.Fail("stop_bits", link.At("stop_bits").dump() + " is not 1, 1.5 or 2");
    }
    out.parity = ParityOf(link.Text("parity", std::string("none")));
    if (out.parity < 0) {
        link.Fail("parity", link.At("parity").dump() + " is not none, odd, even, mark or space");
    }
    out.echo = link.Flag("echo", false);
    return out;
}

Json LinkToJson(const LinkSettings& link) {
    Json out;
    out["baud"] = LineRate(link);
    out["data_bits"] = DataBitsAt(link.data_bits_index);
    out["parity"] = ParityName(link.parity);
    const double stop = StopBitsAt(link.stop_bits_index);
    // 1.5 is exact in binary, so comparing with == is sound here. The other values go out as
    // integers, giving 1 or 2 in the file instead of 1.0 or 2.0.
    if (stop == 1.5) {
        out["stop_bits"] = stop;
    } else {
        out["stop_bits"] = static_cast<int>(stop);
    }
    if (link.echo) {
        out["echo"] = true;
    }
    return out;
}

// Areas keep their order, so position i in the map is position i in the list. The fields are
// copied and the given areas stay unchanged.
OrvaDrivers::PlcConfig ToPlcConfig(const std::vector<testbed::BlobArea>& areas) {
    OrvaDrivers::PlcConfig map;
    for (const auto& area : areas) {
        OrvaDrivers::RegisterMapInfo info;
        info.first_text = area.first_text;
        info.area_name = area.name;
        info.third_text = area.third_text;
        info.fourth_text = area.fourth_text;
        info.write_code = area.write_code;
        info.read_code = area.read_code;
        info.address_ranges = area.ranges;
        info.type_confs = area.rules;
        info.max_block = area.max_block;
        info.address_step = area.address_step;
        // info is declared inside the loop, so moving it away leaves nothing behind for the next
        // area.
        map.areas.push_back(std::move(info));
    }
    return map;
}

} // namespace fieldlink_tools
