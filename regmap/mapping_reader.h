#pragma once

#include <cstddef>
#include <cstdint>

#include "host/IBuffer.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

// No Modbus device has more areas, ranges or rules than this; a larger count
// is refused rather than held.
constexpr uint32_t kMaxListEntries = 65535;

// What the reading found besides the map, for the tools: they rebuild a blob
// byte for byte and say why one was refused.
struct MappingLayout {
    bool header = false; // the ignored word and the area count were there
    uint32_t ignored_word = 0;
    uint32_t area_count = 0;            // as written
    size_t whole_areas = 0;             // leading areas read to their last word
    uint64_t whole_end = 0;             // buffer position after them (after the header without any)
    const char* refused_list = nullptr; // "areas", "ranges" or "rules" above kMaxListEntries
    size_t refused_area = 0;            // the area whose ranges or rules they are
    uint32_t refused_count = 0;
};

// Reads the mapping section at the buffer position into the map. Lists are
// sized to their counts and filled as far as the bytes go; truncated groups are
// skipped as the format allows. False only for a count above kMaxListEntries
// (the blob is then rejected).
bool ReadMappingSection(HK::utils::IBuffer& buffer, PlcConfig& conf,
                        MappingLayout* layout = nullptr);

} // namespace OrvaDrivers
