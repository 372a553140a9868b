#include <cmath>
#include <cstdint>
#include <iomanip>
#include <locale>

#include "coder/datacoder.h"
#include "commands/round_to_int.h"
#include "plugin/driver.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

constexpr int32_t kReadWriteAccess = 2;

int BitOf(uint32_t value, int bit, int width) {
    return bit >= 0 && bit < width ? static_cast<int>((value >> bit) & 1u) : 0;
}

unsigned char ReadByte(DataCoder& reply) {
    unsigned char byte = 0;
    reply >> byte;
    return byte;
}

uint32_t ReadWord(DataCoder& reply) {
    unsigned short word = 0;
    reply >> word;
    return word;
}

uint32_t ReadDword(DataCoder& reply) {
    unsigned int dword = 0;
    reply >> dword;
    return dword;
}

// Bit of a coil or input inside its byte: units counted from the block's first.
int UnitInByte(const ScriptDynBlock& block, size_t item) {
    const int64_t distance = int64_t{block.addresses[item]} - block.addresses[0];
    return distance >= 0 ? static_cast<int>(distance % 8) : -1;
}

// A bit item read from the area's unit (nothing for kinds without bit items).
bool DecodeBit(uint32_t kind, const ScriptDynBlock& block, size_t item, int bit, DataCoder& reply,
               double& number) {
    switch (kind) {
    case 1:
        number = BitOf(ReadByte(reply), UnitInByte(block, item), 8);
        return true;
    case 2:
        number = BitOf(ReadByte(reply), bit, 8);
        return true;
    case 3:
    case 9:
        number = BitOf(ReadWord(reply), bit, 16);
        return true;
    case 4:
    case 10:
        number = BitOf(ReadDword(reply), bit, 32);
        return true;
    case 5:
    case 6:
    case 7:
    case 8: {
        // the odd address of a pair holds its bits in the register's high byte
        const bool odd = (block.addresses[item] & 1) != 0;
        number = BitOf(ReadWord(reply), odd ? bit + 8 : bit, 16);
        return true;
    }
    default:
        return false;
    }
}

double DecodeByte(uint32_t kind, const ScriptDynBlock& block, size_t item, int code,
                  DataCoder& reply) {
    unsigned char byte = 0;
    if (kind == 2) {
        byte = ReadByte(reply);
    } else if (kind >= 5 && kind <= 8) {
        if ((block.user_addresses[item] & 1) != 0) {
            ReadByte(reply);
        }
        byte = ReadByte(reply);
    } else {
        return 0.0;
    }
    if (code == kCodeS8) {
        return byte < 0x80 ? byte : static_cast<int>(byte) - 0x100;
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
        } else if (code == kCodeFloat) {
            GetData(code, settings, reply, number, scratch);
        } else if (code == kCodeBitOfBitArea) {
            number = BitOf(ReadByte(reply), UnitInByte(block, j), 8);
        } else if (code >= 0 && code <= kCodeLastBit) {
            DecodeBit(kind, block, j, code, reply, number);
        } else if (code >= kCodeU8 && code <= kCodeBcd8) {
            number = DecodeByte(kind, block, j, code, reply);
        } else if (code >= kCodeU16 && code <= kCodeBcd32) {
            Channel channel{};
            channel.address = block.user_addresses[j];
            channel.area = block.area;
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
