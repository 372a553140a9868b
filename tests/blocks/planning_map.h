#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "blocks/nomix_analyzer.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {
namespace planning {

// Areas of the test map.
constexpr int kHolding = 0; // read 3, write 16
constexpr int kInput = 1;   // read 4, not writable
constexpr int kNoRead = 2;  // write only: read code 255
constexpr int kSplit = 3;   // two physical ranges: 0..199 and 200..399
constexpr int kAreaCount = 4;

inline RegisterMapInfo Area(uint32_t read_code, uint32_t write_code,
                            std::initializer_list<virtual_address> ranges) {
    RegisterMapInfo info;
    info.read_code = read_code;
    info.write_code = write_code;
    info.address_ranges = ranges;
    info.max_block = 100;
    info.address_step = 1;
    return info;
}

inline PlcConfig MakeMap() {
    PlcConfig map;
    map.areas.push_back(Area(3, 16, {{0, 65535, 0, 65535}}));
    map.areas.push_back(Area(4, 255, {{0, 65535, 0, 65535}}));
    map.areas.push_back(Area(255, 16, {{0, 65535, 0, 65535}}));
    map.areas.push_back(Area(3, 16, {{0, 199, 0, 199}, {200, 399, 200, 399}}));
    return map;
}

// A referenced, readable 16-bit channel; Indexed() numbers a list.
inline Channel Ch(int32_t physical, int32_t span = 1, int32_t area = kHolding) {
    return Channel{0, area, physical, physical, kCodeU16, 0, span, 2, 1};
}

inline std::vector<Channel> Indexed(std::vector<Channel> channels) {
    for (size_t i = 0; i < channels.size(); ++i) {
        channels[i].index = static_cast<int32_t>(i);
    }
    return channels;
}

// Every area's limit set to max_block, as the driver does before planning.
inline void SetLimits(BlockAnalyzer& analyzer, const PlcConfig& map) {
    std::vector<int32_t> limits(map.areas.size());
    std::transform(
        map.areas.begin(), map.areas.end(), limits.begin(),
        [](const RegisterMapInfo& info) { return static_cast<int32_t>(info.max_block); });
    analyzer.SetMaxBlock(limits, limits);
}

} // namespace planning
} // namespace OrvaDrivers
