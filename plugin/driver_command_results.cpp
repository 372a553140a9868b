#include <cmath>
#include <cstdint>
#include <iomanip>
#include <locale>

#include "coder/datacoder.h"
#include "commands/round_to_int.h"
#include "plugin/decode_helpers.h"
#include "plugin/driver.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

using decode::BitInByte;
using decode::BitOf;
using decode::IsEven;
using decode::ReadByteOfRegister;
using decode::SignedByte;

constexpr int32_t kReadWriteAccess = 2;

// A bit item read as the area kind's command layout says; false, with the
// number left as it was, where the kind holds no bits.
bool DecodeBit(uint32_t kind, const ScriptDynBlock& block, size_t item, int bit, DataCoder& reply,
               double& number) {
    const BitRead read = LayoutOf(kind).command_bit;
    const bool odd = !IsEven(block.addresses[item]);
    const int shift =
        BitShiftOf(read.shift, bit, odd, BitInByte(block.addresses[item], block.addresses[0]));
    switch (read.bytes) {
    case 1:
        number = BitOf(ReadByteOfRegister(reply, ByteInRegister(read.place, odd) != 0), shift, 8);
        return true;
    case 2:
        number = BitOf(decode::ReadWord(reply), shift, 16);
        return true;
    case 4:
        number = BitOf(decode::ReadDword(reply), shift, 32);
        return true;
    default:
        return false;
    }
}

// A byte item at the place its kind gives it; 0 where the kind has no bytes.
double DecodeByte(uint32_t kind, const ScriptDynBlock& block, size_t item, int code,
                  DataCoder& reply) {
    const AreaKindLayout& layout = LayoutOf(kind);
    if (!layout.has_bytes) {
        return 0.0;
    }
    const bool odd = !IsEven(block.user_addresses[item]);
    const unsigned char byte =
        ReadByteOfRegister(reply, ByteInRegister(layout.byte_place, odd) != 0);
    if (code == kCodeS8) {
        return SignedByte(byte);
    }
    return code == kCodeBcd8 ? reply.ToBCD(byte) : byte;
}

void ReadItemText(DataCoder& reply, int32_t count, const Property& property, std::string& text) {
    if (property.string_encoding != 0) {
        reply.ReadUnicodeStr(count, property.string_in_order, text);
    } else {
        reply.ReadAsciiStr(count, property.string_in_order, text);
    }
}

bool ItemFits(const ScriptDynBlock& block, size_t item) {
    return item < block.addresses.size() && item < block.user_addresses.size() &&
           item < block.lengths.size();
}

} // namespace

int Driver::ExplainCommandData(ScriptDynBlock& block, Property& settings, DataCoder& reply,
                               std::vector<std::string>& texts, std::vector<double>& numbers,
                               int first) {
    if (first < 0) {
        return kResultDone;
    }
    const uint32_t kind = plc_conf.area_kind(block.area);
    // in an area of coils or inputs a bit item is the unit at its own address
    const RegisterMapInfo* area = plc_conf.find_area(block.area);
    const bool bit_units = area != nullptr && area->is_bit_area();
    const auto offset = static_cast<size_t>(first);
    for (size_t j = 0; j < block.data_types.size(); ++j) {
        const size_t out = offset + j;
        if (!ItemFits(block, j) || out >= numbers.size() || out >= texts.size()) {
            break;
        }
        reply.BackupData();
        reply.SkipData(GetDataLen(block.area, block.addresses[0], block.addresses[j]));
        const int code = block.data_types[j];
        double& number = numbers[out];
        int scratch = 0;
        if (code == kCodeText) {
            ReadItemText(reply, block.lengths[j], settings, texts[out]);
        } else if (code == kCodeBitOfBitArea || (bit_units && code >= 0 && code <= kCodeLastBit)) {
            number = BitOf(decode::ReadByte(reply),
                           BitInByte(block.addresses[j], block.addresses[0]), 8);
        } else if (code >= 0 && code <= kCodeLastBit) {
            DecodeBit(kind, block, j, code, reply, number);
        } else if (code >= kCodeU8 && code <= kCodeBcd8) {
            number = DecodeByte(kind, block, j, code, reply);
        } else if (code >= kCodeU16 && code <= kCodeFloat) {
            Channel channel{};
            channel.address = block.user_addresses[j];
            channel.area = block.area;
            channel.data_type = code;
            channel.access = kReadWriteAccess;
            GetData(code, channel, settings, reply, number, scratch);
        }
        reply.RecoverData();
    }
    return kResultDone;
}

int Driver::ExplainCommandStringData(DataCoder& reply, const ScriptDynBlock& block,
                                     const Property& settings, std::vector<std::string>& texts,
                                     int item) {
    if (item >= 0 && static_cast<size_t>(item) < block.lengths.size() &&
        static_cast<size_t>(item) < texts.size()) {
        ReadItemText(reply, block.lengths[static_cast<size_t>(item)], settings,
                     texts[static_cast<size_t>(item)]);
    }
    return kResultDone;
}

int Driver::SetCommandDataValueToDataBase(std::vector<ScriptDynBlock>& blocks,
                                          std::vector<double>& numbers,
                                          std::vector<std::string>& texts) {
    if (blocks.empty()) {
        return kResultDone;
    }
    const int32_t pattern = blocks.front().pattern_size;
    if (pattern != 0) {
        // One text: a row of pattern numbers per line.
        format_stream.str(std::string());
        format_stream.clear();
        format_stream.imbue(std::locale::classic());
        size_t i = 0;
        for (const ScriptDynBlock& block : blocks) {
            for (size_t j = 0; j < block.data_types.size() && i < numbers.size(); ++j, ++i) {
                const int code = block.data_types[j];
                const int32_t rounded = RoundToInt32(numbers[i]);
                if (code == kCodeU32) {
                    format_stream << static_cast<uint32_t>(rounded);
                } else if (code == kCodeFloat) {
                    format_stream << std::fixed << std::setprecision(6) << numbers[i]
                                  << std::defaultfloat;
                } else {
                    format_stream << rounded;
                }
                if (i + 1 < numbers.size()) {
                    format_stream << ((i + 1) % static_cast<size_t>(pattern) == 0 ? "\r\n" : ",");
                }
            }
        }
        std::string table = format_stream.str();
        format_stream.str(std::string());
        format_stream.clear();
        if (!blocks.front().names.empty()) {
            double zero = 0.0;
            SetValue(rtdb, blocks.front().names.front(), table, zero);
        }
        return kResultDone;
    }
    size_t i = 0;
    for (ScriptDynBlock& block : blocks) {
        for (size_t j = 0; j < block.names.size(); ++j, ++i) {
            if (i >= numbers.size() || i >= texts.size()) {
                return kResultDone;
            }
            SetValue(rtdb, block.names[j], texts[i], numbers[i]);
        }
    }
    return kResultDone;
}

int Driver::SetValue(IDevRtdbCtrl* database, std::string& name, std::string& text, double& value) {
    if (database == nullptr || name.empty()) {
        return kResultDone;
    }
    DATATYPE type = DT_UNKNOWN;
    database->GetValueTypeByName(name.c_str(), type);
    switch (type) {
    case DT_DOUBLE:
        database->SetValueByName(name.c_str(), value);
        break;
    case DT_TEXT:
        database->SetValueByName(name.c_str(), text);
        break;
    case DT_INT: {
        // toward zero, held to the 32-bit range
        int integer = 0;
        if (value >= 2147483647.0) {
            integer = INT32_MAX;
        } else if (value <= -2147483648.0) {
            integer = INT32_MIN;
        } else if (!std::isnan(value)) {
            integer = static_cast<int>(value);
        }
        database->SetValueByName(name.c_str(), integer);
        break;
    }
    default:
        break;
    }
    return kResultDone;
}

} // namespace OrvaDrivers
