/*
 * Builds the byte image of a device blob or of its mapping section alone, with numbers stored
 * least significant byte first. Writers for numbers and texts feed those for properties, channels,
 * ranges, rules and areas, and all of them append to the same buffer, so the order of calls is the
 * wire order. Declared counts and lengths come from the real contents unless an override is set,
 * which lets a blob claim more or fewer entries than it carries. The Make functions and SimpleArea
 * prepare records to put in.
 */
#include "testbed/blob_writer.h"

#include <cstring>

namespace testbed {

void AppendU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFFu));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void AppendU32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFFu));
    }
}

void AppendI32(Bytes& out, int32_t value) {
    // The conversion wraps modulo 2^32, so -1 is written as FF FF FF FF, which ReadI32 turns back
    // into -1.
    AppendU32(out, static_cast<uint32_t>(value));
}

void AppendDouble(Bytes& out, double value) {
    uint64_t bits = 0;
    // Takes the bit pattern, not the rounded number: 1.0 is written as six zero bytes, then F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 64; shift += 8) {
        out.push_back(static_cast<unsigned char>((bits >> shift) & 0xFFu));
    }
}

void AppendText(Bytes& out, const std::string& text) {
    // The length counts bytes and no terminator is written, so an empty text is just its length
    // word.
    AppendU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The fixed part takes 14 bytes, with timeout in bytes 2 and 3; the extra bytes follow it. Moving
// a line here shifts every later field.
void AppendProperty(Bytes& out, const BlobProperty& property) {
    out.push_back(property.station);
    out.push_back(property.unused);
    AppendU16(out, property.timeout);
    out.push_back(property.word_format);
    out.push_back(property.dword_format);
    out.push_back(property.float_format);
    out.push_back(property.string_order);
    out.push_back(property.string_encoding);
    out.push_back(property.crc_order);
    out.push_back(property.merge_mode);
    out.push_back(property.coil_multi_write);
    out.push_back(property.register_multi_write);
    out.push_back(property.reply_delay);
    out.insert(out.end(), property.extra.begin(), property.extra.end());
}

// Nine 32-bit words, 36 bytes a channel.
void AppendChannel(Bytes& out, const OrvaDrivers::Channel& channel) {
    AppendI32(out, channel.index);
    AppendI32(out, channel.area);
    AppendI32(out, channel.address);
    AppendI32(out, channel.physical_address);
    AppendI32(out, channel.data_type);
    AppendI32(out, channel.string_length);
    AppendI32(out, channel.span);
    AppendI32(out, channel.access);
    AppendI32(out, channel.referenced);
}

void AppendRange(Bytes& out, const OrvaDrivers::virtual_address& range) {
    AppendU32(out, range.virtual_start);
    AppendU32(out, range.virtual_end);
    AppendU32(out, range.physical_start);
    AppendU32(out, range.physical_end);
}

// Has to keep the field order of ReadRule, which takes the same 32 bytes back.
void AppendRule(Bytes& out, const OrvaDrivers::datatype_conf& rule) {
    AppendU32(out, rule.first_address);
    AppendU32(out, rule.last_address);
    AppendDouble(out, rule.ratio);
    AppendI32(out, rule.offset);
    AppendU32(out, rule.round_mode);
    AppendU32(out, rule.area_kind);
    AppendU32(out, rule.reserved);
}

void AppendArea(Bytes& out, const BlobArea& area) {
    AppendText(out, area.first_text);
    AppendText(out, area.name);
    AppendText(out, area.third_text);
    AppendText(out, area.fourth_text);
    // An override changes the declared count only; the loop still writes the real list. With a
    // count of 3 and one range, ReadArea goes on to take the bytes after that range for the second
    // one.
    AppendU32(out, area.range_count.value_or(static_cast<uint32_t>(area.ranges.size())));
    for (const auto& range : area.ranges) {
        AppendRange(out, range);
    }
    AppendU32(out, area.rule_count.value_or(static_cast<uint32_t>(area.rules.size())));
    for (const auto& rule : area.rules) {
        AppendRule(out, rule);
    }
    // The wire carries the read code first.
    AppendU32(out, area.read_code);
    AppendU32(out, area.write_code);
    AppendU32(out, area.max_block);
    AppendU32(out, area.address_step);
}

void AppendMappingSection(Bytes& out, const BlobMapping& mapping) {
    AppendU32(out, mapping.ignored_word);
    AppendU32(out, mapping.area_count.value_or(static_cast<uint32_t>(mapping.areas.size())));
    for (const auto& area : mapping.areas) {
        AppendArea(out, area);
    }
}

Bytes WriteMappingSection(const BlobMapping& mapping) {
    Bytes out;
    AppendMappingSection(out, mapping);
    return out;
}

Bytes WriteBlob(const BlobDevice& device) {
    // The record is built apart from the output because its length has to be written ahead of it.
    Bytes record;
    AppendProperty(record, device.property);
    if (device.record_length) {
        // Cuts the record or pads it with zeros: a 14-byte record set to 20 gains six zero bytes,
        // and set to 10 it loses everything from merge_mode on.
        record.resize(*device.record_length, 0);
    }
    Bytes out;
    // Measured after the resize, so without an override it matches the bytes written. The version
    // word that follows is not counted in it.
    AppendU32(out, device.property_length.value_or(static_cast<uint32_t>(record.size())));
    AppendU32(out, device.version);
    out.insert(out.end(), record.begin(), record.end());
    AppendU32(out, device.gap);
    // Without the channel header the channels are left out too, even if the list has entries, and
    // what comes next follows the gap word directly.
    if (device.channel_header) {
        AppendU32(out, device.channel_word);
        AppendI32(out, device.channel_count.value_or(static_cast<int32_t>(device.channels.size())));
        for (const auto& channel : device.channels) {
            AppendChannel(out, channel);
        }
    }
    if (device.mapping_header) {
        BlobMapping mapping;
        mapping.ignored_word = device.mapping_word;
        mapping.areas = device.areas;
        mapping.area_count = device.area_count;
        AppendMappingSection(out, mapping);
    }
    out.insert(out.end(), device.trailer.begin(), device.trailer.end());
    return out;
}

OrvaDrivers::virtual_address MakeRange(uint32_t virtual_start, uint32_t virtual_end,
                                       uint32_t physical_start, uint32_t physical_end) {
    // Values are matched to members by position, and all four have the same type, so reordering
    // virtual_address would swap them without a compile error.
    return OrvaDrivers::virtual_address{virtual_start, virtual_end, physical_start, physical_end};
}

OrvaDrivers::datatype_conf MakeRule(uint32_t first_address, uint32_t last_address, double ratio,
                                    int32_t offset, uint32_t round_mode, uint32_t area_kind) {
    OrvaDrivers::datatype_conf rule{};
    rule.first_address = first_address;
    rule.last_address = last_address;
    rule.ratio = ratio;
    rule.offset = offset;
    rule.round_mode = round_mode;
    rule.area_kind = area_kind;
    rule.reserved = 0;
    return rule;
}

OrvaDrivers::Channel MakeChannel(int32_t area, int32_t address, int32_t data_type,
                                 int32_t string_length, int32_t access, int32_t referenced) {
    OrvaDrivers::Channel channel{};
    channel.area = area;
    channel.address = address;
    // The physical address starts equal to the configured one, which fits an identity map such as
    // SimpleArea's; under a map that shifts addresses the two differ. Index and span are not set
    // here.
    channel.physical_address = address;
    channel.data_type = data_type;
    channel.string_length = string_length;
    channel.access = access;
    channel.referenced = referenced;
    return channel;
}

// Makes an identity map for addresses 0-65535: ratio 1.0 and offset 0 take 1234 to virtual 1234,
// and the single range takes that to physical 1234. With just one range, any two addresses within
// it pass check_in_one_block. The other three texts are not set.
BlobArea SimpleArea(const std::string& name, uint32_t read_code, uint32_t write_code,
                    uint32_t area_kind, uint32_t max_block, uint32_t address_step) {
    BlobArea area;
    area.name = name;
    area.read_code = read_code;
    area.write_code = write_code;
    area.max_block = max_block;
    area.address_step = address_step;
    area.ranges.push_back(MakeRange(0, 65535, 0, 65535));
    area.rules.push_back(MakeRule(0, 65535, 1.0, 0, 0, area_kind));
    return area;
}

} // namespace testbed
