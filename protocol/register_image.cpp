#include <algorithm>
#include <cstdint>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

// Where one item of a function 6/16 block lands in the register image.
struct Placement {
    int64_t start = 0;     // first image byte
    int64_t bytes = 0;     // bytes it changes (a bit: the bytes of its unit)
    int64_t registers = 0; // registers the block covers up to this item
    bool bit = false;
};

// Units counted in bits hold no bit of a register image.
bool HoldsRegisterBits(const AreaKindLayout& layout) {
    return layout.bit_translation == BitTranslation::Never && layout.collect_bit.bytes != 0;
}

// A bit sits in the byte or word of its register where collection reads it.
bool PlaceBit(const AreaKindLayout& layout, int64_t offset, bool odd, Placement& place) {
    if (!HoldsRegisterBits(layout)) {
        return false; // such a bit writes nothing
    }
    const BitRead unit = layout.collect_bit;
    const int64_t base = 2 * offset;
    place.bit = true;
    place.bytes = unit.bytes;
    place.start = unit.bytes == 1 ? base + ByteInRegister(unit.place, odd) : base;
    place.registers = offset + std::max<int64_t>(1, unit.bytes / 2);
    return true;
}

// A value starts at its register, or one byte later where an odd configured
// address lies in the register's second byte: for byte values where the kind
// places bytes so, for every value where the kind starts odd addresses late.
// -1 for a text of negative length.
int PlaceValue(const AreaKindLayout& layout, const ScriptDynBlock& block, size_t i, int64_t offset,
               bool odd_user, Placement& place) {
    const SizeClass size = SizeClassOf(block.data_types[i]);
    int64_t late = 0;
    if (size == SizeClass::Byte) {
        late = layout.has_bytes ? ByteInRegister(layout.byte_place, odd_user) : 0;
    } else if (layout.odd_starts_late && odd_user) {
        late = 1;
    }
    place.start = 2 * offset + late;
    switch (size) {
    case SizeClass::Byte:
        place.bytes = 1;
        place.registers = offset + 1;
        break;
    case SizeClass::Word:
        place.bytes = 2;
        place.registers = offset + 1 + late;
        break;
    case SizeClass::Dword:
        place.bytes = 4;
        place.registers = offset + 2 + late;
        break;
    default: {
        int64_t count = i < block.lengths.size() ? block.lengths[i] : 0;
        if (layout.text_units == TextUnits::Bits) {
            count /= 8;
        }
        if (count < 0) {
            return -1;
        }
        place.bytes = 2 * count;
        place.registers = offset + count + late;
        break;
    }
    }
    return 1;
}

// 1 placed, 0 the item writes nothing, -1 it lies before the block's first
// register or cannot be placed.
int PlaceItem(const AreaKindLayout& layout, const ScriptDynBlock& block, size_t i,
              Placement& place) {
    const int64_t offset = static_cast<int64_t>(block.addresses[i]) - block.addresses[0];
    if (offset < 0) {
        return -1;
    }
    const bool odd_user = i < block.user_addresses.size() && (block.user_addresses[i] & 1) != 0;
    if (block.data_types[i] <= kCodeLastBitItem) {
        return PlaceBit(layout, offset, odd_user, place) ? 1 : 0;
    }
    return PlaceValue(layout, block, i, offset, odd_user, place);
}

void PatchBit(DataCoder& coder, unsigned char* place, int64_t bytes, int bit, bool on) {
    if (bit < 0 || bit >= 8 * bytes) {
        return;
    }
    const unsigned int mask = 1U << bit;
    if (bytes == 1) {
        place[0] = static_cast<unsigned char>(on ? (place[0] | mask) : (place[0] & ~mask));
    } else if (bytes == 2) {
        unsigned short word = 0;
        coder.Decode(place, word);
        coder.Encode(place, static_cast<unsigned short>(on ? (word | mask) : (word & ~mask)));
    } else {
        unsigned int value = 0;
        coder.Decode(place, value);
        coder.Encode(place, on ? (value | mask) : (value & ~mask));
    }
}

} // namespace

int ProtocolBuilder::MeasureRegisters(const ScriptDynBlock& block, int image_size) const {
    return PlanRegisters(block, image_size, nullptr);
}

int ProtocolBuilder::PlanRegisters(const ScriptDynBlock& block, int image_size,
                                   ImagePlan* plan) const {
    const size_t items = block.data_types.size();
    if (block.addresses.size() < items || block.values.size() < items) {
        return -1;
    }
    if (plan != nullptr) {
        plan->clear();
    }
    const int64_t room = image_size;
    int64_t registers = 0;
    for (size_t i = 0; i < items; ++i) {
        Placement place;
        const int placed = PlaceItem(LayoutOf(ItemKind(block, i)), block, i, place);
        if (placed < 0) {
            return -1;
        }
        if (placed == 0) {
            continue;
        }
        if (place.start + place.bytes > room) {
            return -1;
        }
        registers = place.registers;
        if (plan != nullptr) {
            plan->push_back(
                ImagePatch{static_cast<uint32_t>(i), place.start, place.bytes, 0, place.bit});
        }
    }
    if (2 * registers > room) {
        return -1;
    }
    return static_cast<int>(registers);
}

int ProtocolBuilder::PatchRegisters(DataCoder& coder, const ScriptDynBlock& block,
                                    const Property& property, unsigned char* image,
                                    int image_size) {
    // planned whole first, so that a refused block leaves the image untouched
    const int registers = PlanRegisters(block, image_size, &image_plan);
    if (image == nullptr || registers < 0) {
        return -1;
    }
    for (const ImagePatch& patch : image_plan) {
        const size_t i = patch.item;
        const int type = block.data_types[i];
        unsigned char* at = image + patch.start;
        if (patch.bit) {
            PatchBit(coder, at, patch.bytes, type, IsOn(block.values[i]));
        } else if (type >= kCodeText) {
            coder.ReadyEncode(); // each text is read back from the coder's start
            const int words = WriteString(coder, block, property, static_cast<int>(i));
            coder.SeekToBegin();
            const int copy = std::min(static_cast<int>(patch.bytes), 2 * words);
            coder.Read(at, std::min(copy, coder.GetDataSize()));
        } else {
            PatchNumber(coder, at, type, block.values[i]);
        }
    }
    return registers;
}

int ProtocolBuilder::WriteRegister(DataCoder& request, const ScriptDynBlock& block,
                                   const Property& property, unsigned char* image, int image_size) {
    int widest = 0;
    for (int type : block.data_types) {
        widest = std::max(widest, type);
    }
    if (widest > kCodeBcd16 && property.register_multi_write == 0) {
        return -1;
    }
    const int registers = PatchRegisters(request, block, property, image, image_size);
    if (registers < 0) {
        return -1;
    }
    request.ReadyEncode();
    request.Write(image, 2 * registers);
    return registers;
}

int ProtocolBuilder::WriteString(DataCoder& coder, const ScriptDynBlock& block,
                                 const Property& property, int item) {
    if (item < 0 || static_cast<size_t>(item) >= block.lengths.size()) {
        return 0;
    }
    int count = block.lengths[static_cast<size_t>(item)];
    if (LayoutOf(ItemKind(block, static_cast<size_t>(item))).text_units == TextUnits::Bits) {
        count /= 8; // these areas count strings in bits
    }
    if (count <= 0 || count > INT32_MAX / 2) {
        return 0;
    }
    static const std::string kEmpty;
    const std::string& text = static_cast<size_t>(item) < block.names.size()
                                  ? block.names[static_cast<size_t>(item)]
                                  : kEmpty;
    if (property.string_encoding == 0) {
        coder.WriteAsciiStr(text, 2 * count, property.string_in_order);
    } else {
        coder.WriteUnicodeStr(text, 2 * count, property.string_in_order);
    }
    return count;
}

} // namespace OrvaDrivers
