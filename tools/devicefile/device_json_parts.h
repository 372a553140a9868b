#pragma once

// The pieces of a device file, each read and written on its own.

#include <string>
#include <vector>

#include "regmap/plc_config.h"
#include "tools/devicefile/json_fields.h"

namespace fieldlink_tools {

testbed::BlobArea ReadAreaJson(const Json& value, const std::string& path);
Json AreaToJson(const testbed::BlobArea& area);

// Reads channel i; physical addresses left out are computed from the areas.
void ReadChannelJson(const Json& value, const std::string& path,
                     const std::vector<testbed::BlobArea>& areas, size_t position,
                     OrvaDrivers::Channel& channel, ChannelNotes& notes,
                     std::vector<std::string>* warnings);
Json ChannelToJson(const OrvaDrivers::Channel& channel, const ChannelNotes& notes,
                   const std::vector<testbed::BlobArea>& areas, size_t position);

void ReadPropertyJson(const Json& value, DeviceModel& device);
Json PropertyToJson(const DeviceModel& device);

// The register map the driver would build from these areas.
OrvaDrivers::PlcConfig ToPlcConfig(const std::vector<testbed::BlobArea>& areas);

LinkSettings ReadLinkJson(const Json& value, const std::string& path);
Json LinkToJson(const LinkSettings& link);

} // namespace fieldlink_tools
