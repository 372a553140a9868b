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

// Where one item of a function 15 block lands in the coil image: a bit is
// one coil, a value fills as many coils as it has bits.
struct CoilPlacement {
    int64_t place = 0; // image byte of the value, or of the bit's coil
    int64_t bytes = 0; // bytes of a value; 0 for a bit
    int64_t coil = 0;  // a bit's coil, counted from the block's first
};

// false when the item lies before the block's first coil, or has no place
// here (texts, and values in areas without a coil layout).
bool PlaceCoilItem(int step, const ScriptDynBlock& block, size_t i, CoilPlacement& placement) {
    const int64_t offset = static_cast<int64_t>(block.addresses[i]) - block.addresses[0];
    if (offset < 0) {
        return false;
    }
    const int type = block.data_types[i];
    if (type <= kCodeLastBitItem) {
        // coil n is bit n mod 8 of data byte n / 8, lowest bit first
        placement = CoilPlacement{offset / 8, 0, offset};
        return true;
    }
    if (type >= kCodeText || step == 0) {
        return false;
    }
    const int64_t bytes = type <= kCodeBcd8 ? 1 : (type <= kCodeBcd16 ? 2 : 4);
    placement = CoilPlacement{offset / step, bytes, 0};
    return true;
}

} // namespace

int ProtocolBuilder::MeasureCoils(const ScriptDynBlock& block, int image_size,
                                  int& quantity) const {
    return PlanCoils(block, image_size, quantity, nullptr);
}

int ProtocolBuilder::PlanCoils(const ScriptDynBlock& block, int image_size, int& quantity,
                               ImagePlan* plan) const {
    quantity = 0;
    const size_t items = block.data_types.size();
    if (block.addresses.size() < items || block.values.size() < items) {
        return -1;
    }
    if (plan != nullptr) {
        plan->clear();
    }
    const int step = LayoutOf(AreaKind(block.area)).coils_per_step;
    const int64_t room = image_size;
    int64_t coils = 0;
    int64_t data_bytes = 0;
    for (size_t i = 0; i < items; ++i) {
        CoilPlacement placement;
        if (!PlaceCoilItem(step, block, i, placement)) {
            return -1;
        }
        if (placement.bytes == 0) {
            if (placement.place >= room) {
                return -1;
            }
            coils += 1;
            data_bytes = std::max(data_bytes, placement.place + 1);
        } else {
            if (placement.place + placement.bytes > room) {
                return -1;
            }
            coils += 8 * placement.bytes;
            data_bytes += placement.bytes;
        }
        if (plan != nullptr) {
            plan->push_back(ImagePatch{static_cast<uint32_t>(i), placement.place, placement.bytes,
                                       placement.coil, false});
        }
    }
    if (data_bytes > room) {
        return -1;
    }
    quantity = static_cast<int>(std::min<int64_t>(coils, INT32_MAX));
    return static_cast<int>(data_bytes);
}

int ProtocolBuilder::PatchCoils(DataCoder& coder, const ScriptDynBlock& block, unsigned char* image,
                                int image_size, int& quantity) {
    // planned whole first, so that a refused block leaves the image untouched
    const int data_bytes = PlanCoils(block, image_size, quantity, &image_plan);
    if (image == nullptr || data_bytes < 0) {
        quantity = 0;
        return -1;
    }
    for (const ImagePatch& patch : image_plan) {
        const size_t i = patch.item;
        unsigned char* at = image + patch.start;
        if (patch.bytes == 0) {
            const unsigned int mask = 1U << (patch.unit % 8);
            *at = static_cast<unsigned char>(IsOn(block.values[i]) ? (*at | mask) : (*at & ~mask));
        } else {
            PatchNumber(coder, at, block.data_types[i], block.values[i]);
        }
    }
    return data_bytes;
}

int ProtocolBuilder::ExpandCoils(DataCoder& coder, const ScriptDynBlock& block,
                                 ScriptDynBlock& coils) const {
    const size_t items = block.data_types.size();
    if (block.addresses.size() < items || block.values.size() < items) {
        return -1;
    }
    coils = block;
    coils.addresses.clear();
    coils.user_addresses.clear();
    coils.values.clear();
    coils.data_types.clear();
    const int step = LayoutOf(AreaKind(block.area)).coils_per_step;
    for (size_t i = 0; i < items; ++i) {
        const int type = block.data_types[i];
        if (type <= kCodeLastBitItem) {
            coils.addresses.push_back(block.addresses[i]);
            coils.values.push_back(block.values[i]);
            continue;
        }
        if (type >= kCodeText || step == 0) {
            return -1;
        }
        // the value's bits in the coils a function-15 frame would give them
        unsigned char bytes[4] = {0, 0, 0, 0};
        PatchNumber(coder, bytes, type, block.values[i]);
        const int count = 8 * (type <= kCodeBcd8 ? 1 : (type <= kCodeBcd16 ? 2 : 4));
        for (int k = 0; k < count; ++k) {
            coils.addresses.push_back(static_cast<int32_t>(
                static_cast<uint32_t>(block.addresses[i]) + static_cast<uint32_t>(k)));
            coils.values.push_back((static_cast<unsigned>(bytes[k / 8]) >> (k % 8)) & 1u);
        }
    }
    coils.user_addresses = coils.addresses;
    coils.data_types.assign(coils.addresses.size(), kCodeBitOfBitArea);
    coils.lengths.assign(coils.addresses.size(), 1);
    return static_cast<int>(coils.addresses.size());
}

int ProtocolBuilder::WriteMultiCoils(DataCoder& request, const ScriptDynBlock& block,
                                     const Property& /*property*/, unsigned char* image,
                                     int image_size, int& quantity) {
    const int data_bytes = PatchCoils(request, block, image, image_size, quantity);
    if (data_bytes < 0) {
        return -1;
    }
    request.ReadyEncode();
    request.Write(image, data_bytes);
    return data_bytes;
}

int ProtocolBuilder::WriteMultiCoils(DataCoder& request, const Property& property,
                                     const std::vector<double>& values) {
    if (property.coil_multi_write == 0) {
        request << format12 << SingleCoilValue(values.empty() ? 0.0 : values[0]);
        return 2;
    }
    int appended = 0;
    unsigned int byte = 0;
    for (size_t j = 0; j < values.size(); ++j) {
        if (IsOn(values[j])) {
            byte |= 1U << (j % 8);
        }
        if (j % 8 == 7 || j + 1 == values.size()) {
            request << static_cast<unsigned char>(byte);
            ++appended;
            byte = 0;
        }
    }
    return appended;
}

} // namespace OrvaDrivers
