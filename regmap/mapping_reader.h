#pragma once

#include "host/IBuffer.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

// Reads the mapping section at the buffer position into the map. Truncated
// groups are skipped as the format allows; false only when a count could not
// possibly fit in the bytes that remain (the blob is then rejected).
bool ReadMappingSection(HK::utils::IBuffer& buffer, PlcConfig& conf);

} // namespace OrvaDrivers
