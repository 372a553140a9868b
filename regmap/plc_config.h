#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/modbus.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

struct Channel;

// One virtual range and the physical range it lands on (both inclusive).
struct virtual_address {
    uint32_t virtual_start;
    uint32_t virtual_end;
    uint32_t physical_start;
    uint32_t physical_end;
};

// Configured-to-virtual rule for a range of configured addresses.
struct datatype_conf {
    uint32_t first_address;
    uint32_t last_address;
    double ratio;
    int32_t offset;
    uint32_t round_mode; // 0 down, 1 up, 2 exact, other: untranslatable
    uint32_t area_kind;
    uint32_t reserved;

    uint32_t get_virtual_address(uint32_t address) const;
    uint32_t get_virtual_address(uint32_t address, uint32_t bit) const;
};

// One register area.
struct RegisterMapInfo {
    std::string first_text;
    std::string area_name;
    std::string third_text;
    std::string fourth_text;
    uint32_t write_code = 0;
    uint32_t read_code = 0;
    std::vector<virtual_address> address_ranges;
    std::vector<datatype_conf> type_confs;
    uint32_t max_block = 0;
    uint32_t address_step = 0;

    int _get_lindex(uint32_t address) const;
    uint32_t get_virtual_addr(uint32_t address, uint32_t bit) const;
    bool check_in_one_block(uint32_t first, uint32_t second) const;
    uint32_t get_next_address(uint32_t address, uint32_t code, uint32_t next_code) const;

    // area_kind of the first rule, or kNoAreaKind when the area has none
    uint32_t area_kind() const;
    // area_kind of the rule that covers a configured address, which lays out
    // the value there; the first rule's where none covers it
    uint32_t kind_at(uint32_t address) const;
    bool is_bit_area() const { return modbus::ReadsBits(read_code); }
};

// The register map.
struct PlcConfig {
    std::vector<RegisterMapInfo> areas;

    uint32_t get_physical_address(uint32_t area, uint32_t code, uint32_t address) const;
    uint32_t get_addr_length(uint32_t area, uint32_t address, uint32_t code) const;
    bool check_continuity(uint32_t area, uint32_t first, uint32_t second) const;

    bool has_area(int area) const { return area >= 0 && static_cast<size_t>(area) < areas.size(); }
    // null when the index names no area
    const RegisterMapInfo* find_area(int area) const {
        return has_area(area) ? &areas[static_cast<size_t>(area)] : nullptr;
    }
    // kNoAreaKind for an index that names no area or an area without rules
    uint32_t area_kind(int area) const;
    // kind_at of the area; kNoAreaKind for an index that names no area
    uint32_t kind_at(int area, uint32_t address) const;

    // Physical units a configured channel occupies (1 when nothing covers it).
    int32_t channel_span(const Channel& channel) const;
};

} // namespace OrvaDrivers
