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

// Where a bit item of a register area sits: the unit holding it, and the
// registers the block then covers.
struct BitUnit {
    int64_t place;
    int bytes;
    int64_t registers;
};

bool FindBitUnit(uint32_t kind, int64_t offset, bool odd, BitUnit& unit) {
    const int64_t base = 2 * offset;
    switch (kind) {
    case 5:
    case 6:
    case 7:
        unit = BitUnit{odd ? base : base + 1, 1, offset + 1};
        return true;
    case 8:
        unit = BitUnit{odd ? base + 1 : base, 1, offset + 1};
        return true;
    case 9:
        unit = BitUnit{base, 2, offset + 1};
        return true;
    case 10:
        unit = BitUnit{base, 4, offset + 2};
        return true;
    default:
        return false; // such a bit writes nothing
    }
}

void PatchBit(DataCoder& coder, unsigned char* place, int bytes, int bit, bool on) {
    if (bit < 0 || bit >= 8 * bytes) {
        return;
    }
    if (bytes == 1) {
        const unsigned int mask = 1U << bit;
        place[0] = static_cast<unsigned char>(on ? (place[0] | mask) : (place[0] & ~mask));
    } else if (bytes == 2) {
        unsigned short word = 0;
        coder.Decode(place, word);
        const unsigned int mask = 1U << bit;
        coder.Encode(place, static_cast<unsigned short>(on ? (word | mask) : (word & ~mask)));
    } else {
        unsigned int value = 0;
        coder.Decode(place, value);
        const unsigned int mask = 1U << bit;
        coder.Encode(place, on ? (value | mask) : (value & ~mask));
    }
}

} // namespace

int ProtocolBuilder::PatchRegisters(DataCoder& coder, const ScriptDynBlock& block,
                                    const Property& property, unsigned char* image, int image_size,
                                    bool apply) {
    const size_t items = block.data_types.size();
    if (block.addresses.size() < items || block.values.size() < items ||
        (apply && image == nullptr)) {
        return -1;
    }
    const uint32_t kind = AreaKind(block.area);
    const int64_t room = image_size;
    int64_t registers = 0;
    for (size_t i = 0; i < items; ++i) {
        const int64_t offset = static_cast<int64_t>(block.addresses[i]) - block.addresses[0];
        if (offset < 0) {
            return -1; // below the image's first register
        }
        const int type = block.data_types[i];
        const bool odd_user = i < block.user_addresses.size() && (block.user_addresses[i] & 1) != 0;
        if (type <= kLastBitCode) {
            BitUnit unit{};
            if (!FindBitUnit(kind, offset, odd_user, unit)) {
                continue;
            }
            if (unit.place + unit.bytes > room) {
                return -1;
            }
            registers = unit.registers;
            if (apply) {
                PatchBit(coder, image + unit.place, unit.bytes, type, IsOn(block.values[i]));
            }
            continue;
        }
        // An odd configured address lies in the second byte of its register: in a
        // byte-packing area for every value, in kinds 5 to 7 for byte values, so
        // that a byte is written where collection and commands read it.
        const bool byte_in_register = type <= kCodeBcd8 && kind >= 5 && kind <= 7;
        const int odd = ((kind == 8 || byte_in_register) && odd_user) ? 1 : 0;
        const int64_t start = 2 * offset + odd;
        int64_t bytes = 0;
        if (type <= kCodeBcd8) {
            bytes = 1;
            registers = offset + 1;
        } else if (type <= kCodeBcd16) {
            bytes = 2;
            registers = offset + 1 + odd;
        } else if (type <= kCodeFloat) {
            bytes = 4;
            registers = offset + 2 + odd;
        } else {
            int64_t count = i < block.lengths.size() ? block.lengths[i] : 0;
            if (kind == 2 || kind == 3 || kind == 4) {
                count /= 8;
            }
            if (count < 0) {
                return -1;
            }
            bytes = 2 * count;
            registers = offset + count + odd;
        }
        if (start + bytes > room) {
            return -1;
        }
        if (!apply) {
            continue;
        }
        unsigned char* place = image + start;
        if (type >= kCodeText) {
            coder.ReadyEncode(); // each text is read back from the coder's start
            const int words = WriteString(coder, block, property, static_cast<int>(i));
            coder.SeekToBegin();
            const int copy = std::min(static_cast<int>(bytes), 2 * words);
            coder.Read(place, std::min(copy, coder.GetDataSize()));
            continue;
        }
        if (type == kCodeFloat) {
            coder.Encode(place, NarrowToFloat(block.values[i]));
            continue;
        }
        unsigned int value = static_cast<unsigned int>(coder.ToInt(block.values[i]));
        if (type == kCodeBcd8 || type == kCodeBcd16 || type == kCodeBcd32) {
            value = coder.FromBCD(value);
        }
        if (type <= kCodeBcd8) {
            place[0] = static_cast<unsigned char>(value & 0xFF);
        } else if (type <= kCodeBcd16) {
            coder.Encode(place, static_cast<unsigned short>(value & 0xFFFF));
        } else {
            coder.Encode(place, value);
        }
    }
    if (2 * registers > room) {
        return -1;
    }
    return static_cast<int>(registers);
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
    // measured first, so that a refused block leaves the image untouched
    if (PatchRegisters(request, block, property, image, image_size, false) < 0) {
        return -1;
    }
    const int registers = PatchRegisters(request, block, property, image, image_size, true);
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
    const uint32_t kind = AreaKind(block.area);
    if (kind == 2 || kind == 3 || kind == 4) {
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
