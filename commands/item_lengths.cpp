#include "commands/item_lengths.h"

#include "regmap/area_kind.h"

namespace OrvaDrivers {

namespace {

int32_t Units(const int32_t (&by_size)[kSizeClasses], int32_t code) {
    return by_size[static_cast<int>(SizeClassOf(code))];
}

} // namespace

int32_t SingleItemLength(uint32_t area_kind, int32_t code, bool is_write, uint32_t address) {
    if (area_kind == kKindCoils) {
        // a single write sets one coil; a single read takes as many coils as
        // the value has bits, as areas counted in bits take them. Elsewhere a
        // write counts what a read counts: a byte, the register that holds it.
        return is_write ? 1 : Units(LayoutOf(kKindBitsByByte).list_item_units, code);
    }
    return ListItemLength(area_kind, code, address);
}

int32_t ListItemLength(uint32_t area_kind, int32_t code, uint32_t address) {
    return ItemUnitsOfKind(area_kind, code, (address & 1u) != 0);
}

} // namespace OrvaDrivers
