/*
 * Turns the replies of script read commands into values and stores them under the names the
 * command gave. ExplainCommandData fills two parallel arrays, numbers and texts, where item j of a
 * block lands at index first + j. SetCommandDataValueToDataBase then walks the blocks in the same
 * order with one running index, so both sides must agree on that numbering. It stores either one
 * value per name or, with a pattern size, a single text table under the first name.
 */
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <locale>

#include "coder/datacoder.h"
#include "commands/round_to_int.h"
#include "plugin/decode_helpers.h"
#include "plugin/driver.h"
#include "plugin/planned_read.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

using decode::BitInByte;
using decode::IsEven;

// Sizes other than 1 and 2 fall to the 32-bit read; the caller has already turned away a size of
// 0.
PlannedRead ReadOfBit(int bytes) {
    return bytes == 1 ? PlannedRead::Bit8 : bytes == 2 ? PlannedRead::Bit16 : PlannedRead::Bit32;
}

// Item j of a read block as a plan entry, its offset counted from the data's
// start: in a coil or input area a bit is the unit at its own address; other
// bits as the kind's command layout says; bytes at their byte of the
// register (0 where the kind has no bytes); wider values after the byte a
// late start skips. False for an item that reads nothing (its number stays).
bool PlanCommandItem(uint32_t kind, bool bit_units, const ScriptDynBlock& block, size_t j,
                     int32_t offset, PlannedValue& planned) {
    const int code = block.data_types[j];
    // Starts as a zero read of no bytes, which is what a byte item keeps when its kind has no byte
    // layout.
    planned = PlannedValue{0, code, offset, 0, 0, PlannedRead::Zero};
    const int unit_in_byte = BitInByte(block.addresses[j], block.addresses[0]);
    if (code == kCodeBitOfBitArea || (bit_units && code >= 0 && code <= kCodeLastBit)) {
        planned.read = PlannedRead::Bit8;
        planned.bytes = 1;
        planned.shift = unit_in_byte;
        return true;
    }
    if (code >= 0 && code <= kCodeLastBit) {
        const BitRead read = LayoutOf(kind).command_bit;
        if (read.bytes == 0) {
            return false;
        }
        // Bits take their parity from the address the block reads, while bytes and wider values
        // below take it from the user address. Keep the two apart when changing either.
        const bool odd = !IsEven(block.addresses[j]);
        planned.read = ReadOfBit(read.bytes);
        planned.bytes = read.bytes;
        planned.offset += read.bytes == 1 ? ByteInRegister(read.place, odd) : 0;
        planned.shift = BitShiftOf(read.shift, code, odd, unit_in_byte);
        return true;
    }
    const bool odd_user = !IsEven(block.user_addresses[j]);
    if (code >= kCodeU8 && code <= kCodeBcd8) {
        const AreaKindLayout& layout = LayoutOf(kind);
        if (layout.has_bytes) {
            planned.offset += ByteInRegister(layout.byte_place, odd_user);
            planned.bytes = 1;
            planned.read = NumberRead(code);
        }
        return true; // without a byte layout: 0
    }
    if (code >= kCodeU16 && code <= kCodeFloat) {
        // With from_start at 6, a value that starts late is read from byte 7.
        planned.offset += StartsLate(kind, code, odd_user) ? 1 : 0;
        planned.bytes = decode::NumberBytes(code);
        planned.read = NumberRead(code);
        return true;
    }
    return false;
}

// Reads at the cursor and does not restore it; a caller with more items to read must do that.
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

// Numbers are located by offset from the data's start, texts by moving the cursor, so the text
// branch alone saves and restores it. An item that reads nothing leaves its entries in both arrays
// as they were.
int Driver::ExplainCommandData(ScriptDynBlock& block, Property& settings, DataCoder& reply,
                               std::vector<std::string>& texts, std::vector<double>& numbers,
                               int first) {
    if (first < 0) {
        return kResultDone;
    }
    // in an area of coils or inputs a bit item is the unit at its own address
    const RegisterMapInfo* area = plc_conf.find_area(block.area);
    const bool bit_units = area != nullptr && area->is_bit_area();
    const auto offset = static_cast<size_t>(first);
    int size = 0;
    const unsigned char* data = UnreadBytes(reply, size);
    const ValueLayout layout = ValueLayout::Of(reply);
    for (size_t j = 0; j < block.data_types.size(); ++j) {
        const size_t out = offset + j;
        // Stopping is enough, since a later item would lie beyond the same array too. Passing this
        // test also means addresses[0] exists for the offset below.
        if (!ItemFits(block, j) || out >= numbers.size() || out >= texts.size()) {
            break;
        }
        const int code = block.data_types[j];
        const int32_t from_start = GetDataLen(block.area, block.addresses[0], block.addresses[j]);
        if (code == kCodeText) {
            reply.BackupData();
            reply.SkipData(from_start);
            ReadItemText(reply, block.lengths[j], settings, texts[out]);
            reply.RecoverData();
            continue;
        }
        // each item is laid out by the rule that covers its address
        const uint32_t kind =
            plc_conf.kind_at(block.area, static_cast<uint32_t>(block.user_addresses[j]));
        PlannedValue planned{};
        if (!PlanCommandItem(kind, bit_units, block, j, from_start, planned)) {
            continue;
        }
        // A value must lie wholly inside the unread data. With 10 bytes left, 4 bytes at offset 8
        // would end at 12, so they are taken from kNoReplyBytes instead.
        const unsigned char* place = planned.offset >= 0 && planned.offset + planned.bytes <= size
                                         ? data + planned.offset
                                         : kNoReplyBytes;
        int integer = 0;
        ReadPlannedValue(planned, place, layout, reply, numbers[out], integer);
    }
    return kResultDone;
}

// Reads from wherever the cursor stands, without skipping to the item. An index outside lengths or
// texts changes nothing and still reports done.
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
    // The first block's pattern size decides for the whole command.
    const int32_t pattern = blocks.front().pattern_size;
    if (pattern != 0) {
        // One text: a row of pattern numbers per line.
        format_stream.str(std::string());
        format_stream.clear();
        // Keeps the global locale from adding digit grouping or a decimal comma, which would clash
        // with the commas between numbers.
        format_stream.imbue(std::locale::classic());
        size_t i = 0;
        for (const ScriptDynBlock& block : blocks) {
            for (size_t j = 0; j < block.data_types.size() && i < numbers.size(); ++j, ++i) {
                const int code = block.data_types[j];
                const int32_t rounded = RoundToInt32(numbers[i]);
                if (code == kCodeU32) {
                    // Prints the same 32 bits without a sign, so a rounded -1 appears as
                    // 4294967295.
                    format_stream << static_cast<uint32_t>(rounded);
                } else if (code == kCodeFloat) {
                    // Always six decimals, so 1.5 becomes 1.500000.
                    format_stream << std::fixed << std::setprecision(6) << numbers[i]
                                  << std::defaultfloat;
                } else {
                    format_stream << rounded;
                }
                if (i + 1 < numbers.size()) {
                    // The index runs on across blocks, so a row may span two of them. With pattern
                    // 3 and 6 numbers, a line break follows the third, commas follow the first,
                    // second, fourth and fifth, and nothing follows the last.
                    format_stream << ((i + 1) % static_cast<size_t>(pattern) == 0 ? "\r\n" : ",");
                }
            }
        }
        std::string table = format_stream.str();
        // The stream is a member used again by later commands, so its text is dropped once copied.
        format_stream.str(std::string());
        format_stream.clear();
        if (!blocks.front().names.empty()) {
            // A table has no single number, so a first name that is a numeric variable receives 0.
            double zero = 0.0;
            SetValue(rtdb, blocks.front().names.front(), table, zero);
        }
        return kResultDone;
    }
    size_t i = 0;
    for (ScriptDynBlock& block : blocks) {
        for (size_t j = 0; j < block.names.size(); ++j, ++i) {
            // Names beyond the decoded values are left unstored.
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
    // The variable's type in the database picks the form stored, not the item's data type. If the
    // lookup leaves the type unknown, nothing is written.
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
        // The limits are tested before the cast because converting an out-of-range double to int
        // is undefined. So 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647; NaN fails both
        // comparisons and stays 0.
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
