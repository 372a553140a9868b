/*
 * Decodes the mapping section from the buffer's read position into a PlcConfig: two header words,
 * then for each area four texts, the counted ranges, the counted rules and four closing words.
 * Range, rule and closing-word helpers put the position back to their group's start when a word is
 * missing, so the next group is tried from the same bytes. ReadArea sums up the results as whole,
 * cut or refused, and ReadMappingSection records in MappingLayout how far the input was complete.
 */
#include "regmap/mapping_reader.h"

#include <cstring>

namespace OrvaDrivers {

namespace {

// Builds the value from single bytes, least significant first, so the host's byte order does not
// matter: 34 12 00 00 gives 0x1234. On a short read the value is left as it was.
bool ReadU32(HK::utils::IBuffer& buffer, uint32_t& value) {
    unsigned char bytes[4];
    if (!buffer.read(bytes, sizeof bytes)) {
        return false;
    }
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool ReadI32(HK::utils::IBuffer& buffer, int32_t& value) {
    uint32_t bits = 0;
    if (!ReadU32(buffer, bits)) {
        return false;
    }
    // Copies the bit pattern instead of converting the number, so FF FF FF FF becomes -1.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ReadDouble(HK::utils::IBuffer& buffer, double& value) {
    unsigned char bytes[8];
    if (!buffer.read(bytes, sizeof bytes)) {
        return false;
    }
    uint64_t bits = 0;
    // Runs from the last byte down, which leaves byte 7 in the top bits.
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | bytes[i];
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// Must be asked before a list is resized, since the count comes straight from the input: 65535
// passes, 65536 is refused.
bool Holdable(uint32_t count) {
    return count <= kMaxListEntries;
}

// Each word is kept as soon as it is read; the position moves past the range
// only when all four were there.
bool ReadRange(HK::utils::IBuffer& buffer, virtual_address& range) {
    const uint64_t start = buffer.tell_read();
    const bool complete =
        ReadU32(buffer, range.virtual_start) && ReadU32(buffer, range.virtual_end) &&
        ReadU32(buffer, range.physical_start) && ReadU32(buffer, range.physical_end);
    if (!complete) {
        buffer.seek_read(start);
    }
    return complete;
}

// A rule takes 32 bytes: six 4-byte words and the 8-byte ratio after the second. Fields read
// before a missing one keep their new values although the position goes back.
bool ReadRule(HK::utils::IBuffer& buffer, datatype_conf& rule) {
    const uint64_t start = buffer.tell_read();
    const bool complete = ReadU32(buffer, rule.first_address) &&
                          ReadU32(buffer, rule.last_address) && ReadDouble(buffer, rule.ratio) &&
                          ReadI32(buffer, rule.offset) && ReadU32(buffer, rule.round_mode) &&
                          ReadU32(buffer, rule.area_kind) && ReadU32(buffer, rule.reserved);
    if (!complete) {
        buffer.seek_read(start);
    }
    return complete;
}

bool ReadClosingWords(HK::utils::IBuffer& buffer, RegisterMapInfo& area) {
    const uint64_t start = buffer.tell_read();
    const bool complete = ReadU32(buffer, area.read_code) && ReadU32(buffer, area.write_code) &&
                          ReadU32(buffer, area.max_block) && ReadU32(buffer, area.address_step);
    if (!complete) {
        buffer.seek_read(start);
    }
    return complete;
}

enum class AreaRead { kWhole, kCut, kRefused };

// Refused only for a count too large to hold; a truncated group just ends the
// area (it is cut).
AreaRead ReadArea(HK::utils::IBuffer& buffer, RegisterMapInfo& area, MappingLayout& layout) {
    const uint64_t start = buffer.tell_read();
    uint32_t range_count = 0;
    const bool head = HK::utils::Deserialize(&buffer, area.first_text) &&
                      HK::utils::Deserialize(&buffer, area.area_name) &&
                      HK::utils::Deserialize(&buffer, area.third_text) &&
                      HK::utils::Deserialize(&buffer, area.fourth_text) &&
                      ReadU32(buffer, range_count);
    if (!head) {
        buffer.seek_read(start);
        return AreaRead::kCut;
    }
    if (!Holdable(range_count)) {
        layout.refused_list = "ranges";
        layout.refused_count = range_count;
        return AreaRead::kRefused;
    }
    area.address_ranges.resize(range_count);
    bool whole = true;
    for (auto& range : area.address_ranges) {
        // The read stands left of && so that it runs for every entry, even after one failed. With
        // two ranges declared and 20 bytes left, the first takes 16, the second fails and rewinds,
        // and the last 4 bytes are then read as the rule count.
        whole = ReadRange(buffer, range) && whole;
    }

    uint32_t rule_count = 0;
    if (!ReadU32(buffer, rule_count)) {
        return AreaRead::kCut;
    }
    if (!Holdable(rule_count)) {
        layout.refused_list = "rules";
        layout.refused_count = rule_count;
        return AreaRead::kRefused;
    }
    area.type_confs.resize(rule_count);
    for (auto& rule : area.type_confs) {
        whole = ReadRule(buffer, rule) && whole;
    }
    whole = ReadClosingWords(buffer, area) && whole;
    return whole ? AreaRead::kWhole : AreaRead::kCut;
}

} // namespace

bool ReadMappingSection(HK::utils::IBuffer& buffer, PlcConfig& conf, MappingLayout* layout) {
    MappingLayout scratch;
    MappingLayout& found = layout != nullptr ? *layout : scratch;
    found = MappingLayout{};
    const uint64_t start = buffer.tell_read();
    found.whole_end = start;
    // A short header counts as success: the map stays untouched and header stays false.
    if (!ReadU32(buffer, found.ignored_word) || !ReadU32(buffer, found.area_count)) {
        buffer.seek_read(start);
        return true;
    }
    found.header = true;
    found.whole_end = buffer.tell_read();
    if (!Holdable(found.area_count)) {
        found.refused_list = "areas";
        found.refused_count = found.area_count;
        return false;
    }
    conf.areas.resize(found.area_count);
    for (size_t i = 0; i < conf.areas.size(); ++i) {
        const AreaRead read = ReadArea(buffer, conf.areas[i], found);
        if (read == AreaRead::kRefused) {
            found.refused_area = i;
            return false;
        }
        // The comparison holds only while all earlier areas were whole. If area 0 is whole and
        // area 1 is cut, whole_areas stays 1 and whole_end stays behind area 0, whatever follows.
        if (read == AreaRead::kWhole && found.whole_areas == i) {
            found.whole_areas = i + 1;
            found.whole_end = buffer.tell_read();
        }
    }
    return true;
}

} // namespace OrvaDrivers
