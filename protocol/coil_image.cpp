#include <algorithm>
#include <cstdint>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

constexpr int kLastBitCode = 79;

// Coils per address step of a non-bit item; 0 where no layout is defined.
int CoilStep(uint32_t kind) {
    switch (kind) {
    case 0:
        return 1;
    case 2:
        return 8;
    case 3:
        return 16;
    case 4:
        return 32;
    default:
        return 0;
    }
}

} // namespace

int ProtocolBuilder::PatchCoils(DataCoder& coder, const ScriptDynBlock& block, unsigned char* image,
                                int image_size, bool apply, int& quantity) const {
    quantity = 0;
    const size_t items = block.data_types.size();
    if (block.addresses.size() < items || block.values.size() < items ||
        (apply && image == nullptr)) {
        return -1;
    }
    const int step = CoilStep(AreaKind(block.area));
    const int64_t room = image_size;
    int64_t coils = 0;
    int64_t data_bytes = 0;
    for (size_t i = 0; i < items; ++i) {
        const int64_t offset = static_cast<int64_t>(block.addresses[i]) - block.addresses[0];
        if (offset < 0) {
            return -1;
        }
        const int type = block.data_types[i];
        if (type <= kLastBitCode) {
            // coil n is bit n mod 8 of data byte n / 8, lowest bit first
            const int64_t byte = offset / 8;
            if (byte >= room) {
                return -1;
            }
            if (apply) {
                const unsigned int mask = 1U << (offset % 8);
                image[byte] = static_cast<unsigned char>(
                    IsOn(block.values[i]) ? (image[byte] | mask) : (image[byte] & ~mask));
            }
            coils += 1;
            data_bytes = std::max(data_bytes, byte + 1);
            continue;
        }
        // texts, and values in areas without a coil layout, have no place here
        if (type >= kCodeText || step == 0) {
            return -1;
        }
        const int bytes = type <= kCodeBcd8 ? 1 : (type <= kCodeBcd16 ? 2 : 4);
        const int64_t place = offset / step;
        if (place + bytes > room) {
            return -1;
        }
        coils += 8 * static_cast<int64_t>(bytes);
        data_bytes += bytes;
        if (!apply) {
            continue;
        }
        if (type == kCodeFloat) {
            coder.Encode(image + place, NarrowToFloat(block.values[i]));
            continue;
        }
        unsigned int value = static_cast<unsigned int>(coder.ToInt(block.values[i]));
        if (type == kCodeBcd8 || type == kCodeBcd16 || type == kCodeBcd32) {
            value = coder.FromBCD(value);
        }
        if (bytes == 1) {
            image[place] = static_cast<unsigned char>(value & 0xFF);
        } else if (bytes == 2) {
            coder.Encode(image + place, static_cast<unsigned short>(value & 0xFFFF));
        } else {
            coder.Encode(image + place, value);
        }
    }
    if (data_bytes > room) {
        return -1;
    }
    quantity = static_cast<int>(std::min<int64_t>(coils, INT32_MAX));
    return static_cast<int>(data_bytes);
}

int ProtocolBuilder::WriteMultiCoils(DataCoder& request, const ScriptDynBlock& block,
                                     const Property& /*property*/, unsigned char* image,
                                     int image_size, int& quantity) {
    if (PatchCoils(request, block, image, image_size, false, quantity) < 0) {
        quantity = 0;
        return -1;
    }
    const int data_bytes = PatchCoils(request, block, image, image_size, true, quantity);
    if (data_bytes < 0) {
        quantity = 0;
        return -1;
    }
    request.ReadyEncode();
    request.Write(image, data_bytes);
    return data_bytes;
}

int ProtocolBuilder::WriteMultiCoils(DataCoder& request, const Property& property,
                                     const std::vector<double>& values) {
    if (property.coil_multi_write == 0) {
        const bool on = !values.empty() && IsOn(values[0]);
        request << format12 << static_cast<unsigned short>(on ? 0xFF00 : 0x0000);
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
