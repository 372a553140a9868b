#pragma once

#include <cstdint>

namespace OrvaDrivers {

// Physical units one item of a read or write command occupies, by the area
// kind, the item's data type code and its configured address.
int32_t SingleItemLength(uint32_t area_kind, int32_t code, bool is_write, uint32_t address);

// Physical units one item of a list or pattern command occupies.
int32_t ListItemLength(uint32_t area_kind, int32_t code, uint32_t address);

} // namespace OrvaDrivers
