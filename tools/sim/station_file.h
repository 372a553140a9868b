#pragma once

// A station's memory as a JSON file describes it (see examples/demo-station.json
// and "Station files" in README.md): its address, its link, and the contents of its
// coils, discrete inputs, holding and input registers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/serial/link_settings.h"
#include "tools/sim/station_rules.h"

namespace fieldlink_sim {

constexpr int kTableSize = 65536;

struct StationTables {
    std::vector<uint8_t> coils = std::vector<uint8_t>(kTableSize, 0); // 0 or 1 each
    std::vector<uint8_t> discrete = std::vector<uint8_t>(kTableSize, 0);
    std::vector<uint16_t> holding = std::vector<uint16_t>(kTableSize, 0);
    std::vector<uint16_t> input = std::vector<uint16_t>(kTableSize, 0);
};

struct StationDescription {
    int station = 1;
    std::optional<fieldlink_tools::LinkSettings> link;
    StationTables tables;
    StationRules rules;
    std::string fault; // the station's own faults on a shared line (see faults.h)
};

// False with "field: reason" on error.
bool ReadStationJson(const nlohmann::ordered_json& json, StationDescription& station,
                     std::string& error);
bool LoadStationFile(const std::string& path, StationDescription& station, std::string& error);

} // namespace fieldlink_sim
