#include "regmap/mapping_reader.h"

#include <cstring>

namespace OrvaDrivers {

namespace {

// No Modbus device has more areas, ranges or rules than this; a larger count
// is refused rather than held.
constexpr uint32_t kMaxListEntries = 65535;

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
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ReadDouble(HK::utils::IBuffer& buffer, double& value) {
    unsigned char bytes[8];
    if (!buffer.read(bytes, sizeof bytes)) {
        return false;
    }
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | bytes[i];
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool Holdable(uint32_t count) {
    return count <= kMaxListEntries;
}

// Each word is kept as soon as it is read; the position moves past the range
// only when all four were there.
void ReadRange(HK::utils::IBuffer& buffer, virtual_address& range) {
    const uint64_t start = buffer.tell_read();
    const bool complete =
        ReadU32(buffer, range.virtual_start) && ReadU32(buffer, range.virtual_end) &&
        ReadU32(buffer, range.physical_start) && ReadU32(buffer, range.physical_end);
    if (!complete) {
        buffer.seek_read(start);
    }
}

void ReadRule(HK::utils::IBuffer& buffer, datatype_conf& rule) {
    const uint64_t start = buffer.tell_read();
    const bool complete = ReadU32(buffer, rule.first_address) &&
                          ReadU32(buffer, rule.last_address) && ReadDouble(buffer, rule.ratio) &&
                          ReadI32(buffer, rule.offset) && ReadU32(buffer, rule.round_mode) &&
                          ReadU32(buffer, rule.area_kind) && ReadU32(buffer, rule.reserved);
    if (!complete) {
        buffer.seek_read(start);
    }
}

void ReadClosingWords(HK::utils::IBuffer& buffer, RegisterMapInfo& area) {
    const uint64_t start = buffer.tell_read();
    const bool complete = ReadU32(buffer, area.read_code) && ReadU32(buffer, area.write_code) &&
                          ReadU32(buffer, area.max_block) && ReadU32(buffer, area.address_step);
    if (!complete) {
        buffer.seek_read(start);
    }
}

// False only for a count too large to hold; a truncated group just ends the area.
bool ReadArea(HK::utils::IBuffer& buffer, RegisterMapInfo& area) {
    const uint64_t start = buffer.tell_read();
    uint32_t range_count = 0;
    const bool head = HK::utils::Deserialize(&buffer, area.first_text) &&
                      HK::utils::Deserialize(&buffer, area.area_name) &&
                      HK::utils::Deserialize(&buffer, area.third_text) &&
                      HK::utils::Deserialize(&buffer, area.fourth_text) &&
                      ReadU32(buffer, range_count);
    if (!head) {
        buffer.seek_read(start);
        return true;
    }
    if (!Holdable(range_count)) {
        return false;
    }
    area.address_ranges.resize(range_count);
    for (auto& range : area.address_ranges) {
        ReadRange(buffer, range);
    }

    uint32_t rule_count = 0;
    if (!ReadU32(buffer, rule_count)) {
        return true;
    }
    if (!Holdable(rule_count)) {
        return false;
    }
    area.type_confs.resize(rule_count);
    for (auto& rule : area.type_confs) {
        ReadRule(buffer, rule);
    }
    ReadClosingWords(buffer, area);
    return true;
}

} // namespace

bool ReadMappingSection(HK::utils::IBuffer& buffer, PlcConfig& conf) {
    const uint64_t start = buffer.tell_read();
    uint32_t ignored = 0;
    uint32_t area_count = 0;
    if (!ReadU32(buffer, ignored) || !ReadU32(buffer, area_count)) {
        buffer.seek_read(start);
        return true;
    }
    if (!Holdable(area_count)) {
        return false;
    }
    conf.areas.resize(area_count);
    for (auto& area : conf.areas) {
        if (!ReadArea(buffer, area)) {
            return false;
        }
    }
    return true;
}

} // namespace OrvaDrivers
