#pragma once

#include "host/IBuffer.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

// Reads the mapping section at the buffer position into the map. Lists are
// sized to their counts and filled as far as the bytes go; truncated groups are
// skipped as the format allows. False only for a count above 65 535 (the blob
// is then rejected).
bool ReadMappingSection(HK::utils::IBuffer& buffer, PlcConfig& conf);

} // namespace OrvaDrivers
