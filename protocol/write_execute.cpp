#include <algorithm>
#include <cstring>
#include <numeric>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "records/property.h"
#include "records/result_codes.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

bool WritesRegisters(const ScriptDynBlock& block) {
    return modbus::WritesRegisters(block.write_code);
}

// Bits and bytes share their register with other data, which must be read
// first so that the write leaves it as it was.
bool NeedsReadBeforeWrite(const ScriptDynBlock& block, bool odd_starts_late) {
    if (!WritesRegisters(block)) {
        return false;
    }
    // where odd addresses start one byte into a register, every value shares one
    if (odd_starts_late && !block.data_types.empty()) {
        return true;
    }
    return std::any_of(block.data_types.begin(), block.data_types.end(),
                       [](int type) { return type <= kCodeBcd8 && type != kCodeBitOfBitArea; });
}

// A text split into single-register writes becomes one part per register.
bool SplitFitsImage(const ScriptDynBlock& block, const Property& property) {
    if (property.register_multi_write == 1 || block.data_types.empty() ||
        block.data_types[0] < kCodeText || block.lengths.empty()) {
        return true;
    }
    return block.lengths[0] <= kWriteImageSize / 2;
}

// The address of the register j after the first; only its low 16 bits go out.
int32_t RegisterAfter(int32_t first, int j) {
    return static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(j));
}

} // namespace

int ProtocolBuilder::CheckWriteParts(const ScriptDynBlock& block,
                                     const std::vector<ScriptDynBlock>& parts) const {
    if (WritesRegisters(block) && MeasureRegisters(block, kWriteImageSize) < 0) {
        return kExchangeNotBuilt;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        const ScriptDynBlock& part = parts[k];
        const int room = kWriteImageSize - 2 * static_cast<int>(k);
        if (room < 2) {
            return kExchangeNotBuilt;
        }
        if (modbus::WritesRegisters(part.write_code)) {
            const int registers = MeasureRegisters(part, room);
            // a function-6 frame must carry a register
            if (registers < 0 ||
                (part.write_code == modbus::kWriteSingleRegister && registers == 0) ||
                (part.write_code == modbus::kWriteMultipleRegisters &&
                 registers > kMaxWriteRegisters)) {
                return kExchangeNotBuilt;
            }
        } else if (part.write_code == modbus::kWriteMultipleCoils) {
            int coils = 0;
            if (MeasureCoils(part, room, coils) < 0 || coils > kMaxWriteCoils) {
                return kExchangeNotBuilt;
            }
        }
    }
    return 0;
}

int ProtocolBuilder::ExecuteProtocol(const ScriptDynBlock& block, DataCoder& request,
                                     DataCoder& reply, const Property& property, int attempts) {
    if (block.is_read) {
        const int expected = BuildReadProtocol(block, property, request);
        return SendAndRecvProtocol(request, reply, property, expected, attempts);
    }
    if (!SplitFitsImage(block, property)) {
        return kExchangeNotBuilt;
    }
    std::vector<ScriptDynBlock> parts;
    SplitBlock(property, block, parts);
    // everything that cannot fit is refused before the line is touched; a
    // write of no part must not pass for done
    if (parts.empty() || CheckWriteParts(block, parts) < 0) {
        return kExchangeNotBuilt;
    }
    // a value's coils go out one a frame, or packed as the device asks;
    // blocks of bits alone are sent as they stand
    const bool values_in_coils = std::any_of(block.data_types.begin(), block.data_types.end(),
                                             [](int type) { return type > kCodeLastBitItem; });
    if (block.write_code == modbus::kWriteSingleCoil && values_in_coils) {
        for (ScriptDynBlock& part : parts) {
            ScriptDynBlock coils;
            if (ExpandCoils(request, part, coils) <= 0) {
                return kExchangeNotBuilt;
            }
            part = std::move(coils);
        }
    }

    unsigned char image[kWriteImageSize];
    std::memset(image, 0, sizeof image);
    int result = 0;
    bool odd_starts_late = false;
    for (size_t i = 0; i < block.data_types.size(); ++i) {
        odd_starts_late = odd_starts_late || LayoutOf(ItemKind(block, i)).odd_starts_late;
    }
    if (NeedsReadBeforeWrite(block, odd_starts_late)) {
        // every register the write touches is read, so that each keeps its
        // untouched bytes
        DynBlock covered = block;
        covered.length = std::max(block.length, MeasureRegisters(block, kWriteImageSize));
        const int expected = BuildReadProtocol(covered, property, request);
        if (expected - 5 > kWriteImageSize) {
            return kExchangeNotBuilt;
        }
        result = SendAndRecvProtocol(request, reply, property, expected, 1);
        if (result != expected) {
            return result;
        }
        const int held = reply.GetDataSize();
        if (held > kWriteImageSize) {
            return kExchangeNotBuilt;
        }
        reply.Read(image, held);
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        const int offset = 2 * static_cast<int>(k);
        result = WritePart(parts[k], property, request, reply, image + offset,
                           kWriteImageSize - offset, attempts);
        if (result < 0) {
            return result;
        }
    }
    return result;
}

int ProtocolBuilder::WritePart(const ScriptDynBlock& part, const Property& property,
                               DataCoder& request, DataCoder& reply, unsigned char* image,
                               int image_size, int attempts) {
    const size_t items = std::min(part.addresses.size(), part.values.size());
    if (part.write_code == modbus::kWriteSingleCoil && property.coil_multi_write == 0 &&
        items > 1) {
        // one coil a frame, each value's coils already expanded
        std::vector<size_t> order(items);
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&part](size_t a, size_t b) {
            return part.addresses[a] < part.addresses[b];
        });
        int result = 0;
        for (size_t i : order) {
            const int expected =
                BuildCoilWrite(request, property, part.addresses[i], part.values[i]);
            result = SendAndRecvProtocol(request, reply, property, expected, attempts);
            if (result < 0) {
                return result;
            }
        }
        return result;
    }
    const int expected = BuildWriteProtocol(part, property, request, image, image_size);
    if (expected < 0) {
        return kExchangeNotBuilt;
    }
    int result = SendAndRecvProtocol(request, reply, property, expected, attempts);
    if (result < 0 || part.write_code != modbus::kWriteSingleRegister) {
        return result;
    }
    // the image now holds every register of the part; the first one is written
    const int registers = MeasureRegisters(part, image_size);
    for (int j = 1; j < registers; ++j) {
        const int next = BuildRegisterWrite(request, property, RegisterAfter(part.addresses[0], j),
                                            image + 2 * j);
        result = SendAndRecvProtocol(request, reply, property, next, attempts);
        if (result < 0) {
            return result;
        }
    }
    return result;
}

} // namespace OrvaDrivers
