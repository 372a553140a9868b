#pragma once

#include <cstdint>

namespace OrvaDrivers {

// Physical units one item of a read or write command occupies, by the area
// kind and the item's data type code.
int32_t SingleItemLength(uint32_t area_kind, int32_t code, bool is_write);

// Physical units one item of a list or pattern command occupies.
int32_t ListItemLength(uint32_t area_kind, int32_t code);

} // namespace OrvaDrivers
