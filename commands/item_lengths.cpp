#include "commands/item_lengths.h"

#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

// Areas whose units are bits: an item covers as many bits as its value has.
int32_t BitUnits(int32_t code) {
    if (code <= kCodeLastBit) {
        return 1;
    }
    if (code <= kCodeBcd8) {
        return 8;
    }
    if (code <= kCodeBcd16) {
        return 16;
    }
    if (code <= kCodeFloat) {
        return 32;
    }
    return 0;
}

// Areas whose units are registers.
int32_t RegisterUnits(int32_t code) {
    if (code <= kCodeBcd16) {
        return 1;
    }
    if (code <= kCodeFloat) {
        return 2;
    }
    return 0;
}

} // namespace

int32_t SingleItemLength(uint32_t area_kind, int32_t code, bool is_write) {
    switch (area_kind) {
    case 0:
        return is_write ? 1 : BitUnits(code);
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return BitUnits(code);
    case 5:
    case 6:
    case 7:
    case 8:
        return is_write ? 0 : RegisterUnits(code);
    case 9:
        return RegisterUnits(code);
    case 10:
        return 2;
    default:
        return 0;
    }
}

int32_t ListItemLength(uint32_t area_kind, int32_t code) {
    switch (area_kind) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return BitUnits(code);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return RegisterUnits(code);
    case 10:
        return 2;
    default:
        return 0;
    }
}

} // namespace OrvaDrivers
