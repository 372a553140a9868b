/*
 * Breaks a register write of a 32-bit number or a text into single-register U16 blocks for devices
 * whose register_multi_write is not 1. ExecuteProtocol calls SplitBlock before anything is sent,
 * then writes the parts in order, part k using the image from byte 2 * k. SplitBlock takes its
 * register values from SplitData for numbers and from SplitStringData for texts, and both encode
 * into a scratch coder so that the configured byte order is already applied.
 */
#include <cstdint>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

// Highest order index accepted; 0 to 3 are added to fmt1234 to pick an arrangement.
constexpr int kLastOrder = 3;

// Adds in 64 bits because a signed 32-bit sum past INT32_MAX would overflow.
int32_t AddressPlus(int32_t address, size_t step) {
    return static_cast<int32_t>(static_cast<int64_t>(address) + static_cast<int64_t>(step));
}

// The part written to the register step registers after the block's first.
ScriptDynBlock PartAt(const ScriptDynBlock& block, int32_t first, size_t step, double value) {
    ScriptDynBlock part = block;
    // Front and back get the same register; with a single address they are the same element.
    // SplitBlock has already ruled out empty lists.
    part.addresses.front() = AddressPlus(first, step);
    part.addresses.back() = AddressPlus(first, step);
    part.values[0] = value;
    return part;
}

} // namespace

// Takes the block by value because it becomes the template for the parts. Returns their number,
// which is 0 when a text yields no words; ExecuteProtocol refuses such a write.
int ProtocolBuilder::SplitBlock(const Property& property, ScriptDynBlock block,
                                std::vector<ScriptDynBlock>& parts) {
    parts.clear();
    // only registers are split: a value in coils goes out in coils, whole
    if (!modbus::WritesRegisters(block.write_code) || property.register_multi_write == 1 ||
        block.data_types.empty() || block.data_types[0] <= kCodeBcd16 || block.addresses.empty() ||
        block.values.empty()) {
        parts.push_back(std::move(block));
        return 1;
    }
    const int32_t first = block.addresses[0];
    // Codes are compared by rank: those above kCodeBcd16 up to kCodeFloat take two registers,
    // later ones are split as text.
    if (block.data_types[0] <= kCodeFloat) {
        unsigned short high = 0;
        unsigned short low = 0;
        SplitData(property, block, high, low);
        // Must follow SplitData, which needs the original type to choose between float_format and
        // dword_format.
        block.data_types[0] = kCodeU16;
        block.length = 2;
        parts.push_back(block);
        parts.back().values[0] = high;
        parts.push_back(PartAt(block, first, 1, low));
        return 2;
    }
    block.length = 2;
    block.data_types[0] = kCodeU16;
    std::vector<unsigned short> words;
    SplitStringData(property, block, words);
    // Reset only now, since SplitStringData takes the text's size from lengths[0] and its
    // characters from names[0].
    if (!block.lengths.empty()) {
        block.lengths[0] = 2;
    }
    if (!block.names.empty()) {
        block.names[0].clear();
    }
    for (size_t j = 0; j < words.size(); ++j) {
        parts.push_back(PartAt(block, first, j, words[j]));
    }
    return static_cast<int>(parts.size());
}

int ProtocolBuilder::SplitData(const Property& property, ScriptDynBlock& block,
                               unsigned short& first, unsigned short& second) {
    first = 0;
    second = 0;
    if (block.values.empty() || block.data_types.empty()) {
        return 0;
    }
    const int type = block.data_types[0];
    const int order = type == kCodeFloat ? property.float_format : property.dword_format;
    if (order > kLastOrder || property.word_format > 1) {
        return 0;
    }
    const datafmt arrangement = static_cast<datafmt>(order + fmt1234);
    DataCoder scratch(nullptr, fmt12, arrangement, arrangement);
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (type == kCodeFloat) {
        scratch.Encode(bytes, NarrowToFloat(block.values[0]));
    } else {
        unsigned int value = static_cast<unsigned int>(scratch.ToInt(block.values[0]));
        if (type == kCodeBcd32) {
            value = scratch.FromBCD(value);
        }
        scratch.Encode(bytes, value);
    }
    // each register value must put its two bytes on the wire in this order
    // once it is written in the device's word order
    const bool high_first = property.word_format == 0;
    // With bytes 12 34 56 78 (hex), word_format 0 gives 0x1234 and 0x5678, word_format 1 gives
    // 0x3412 and 0x7856.
    first = static_cast<unsigned short>(high_first ? (bytes[0] << 8) | bytes[1]
                                                   : (bytes[1] << 8) | bytes[0]);
    second = static_cast<unsigned short>(high_first ? (bytes[2] << 8) | bytes[3]
                                                    : (bytes[3] << 8) | bytes[2]);
    return 0;
}

int ProtocolBuilder::SplitStringData(const Property& property, ScriptDynBlock& block,
                                     std::vector<unsigned short>& words) {
    words.clear();
    // The upper bound keeps 2 * lengths[0] within int.
    if (block.lengths.empty() || block.lengths[0] <= 0 || block.lengths[0] > INT32_MAX / 2 ||
        property.word_format > 1) {
        return 0;
    }
    const int bytes = 2 * block.lengths[0];
    static const std::string kEmpty;
    const std::string& text = block.names.empty() ? kEmpty : block.names[0];
    DataCoder scratch(nullptr, static_cast<datafmt>(property.word_format));
    scratch.ReadyEncode();
    if (property.string_encoding == 0) {
        scratch.WriteAsciiStr(text, bytes, property.string_in_order);
    } else {
        scratch.WriteUnicodeStr(text, bytes, property.string_in_order);
    }
    // Each extraction takes two bytes off the coder, so the loop ends; the words come out in
    // register order.
    while (scratch.GetDataSize() >= 2) {
        unsigned short word = 0;
        scratch >> word;
        words.push_back(word);
    }
    return static_cast<int>(words.size());
}

} // namespace OrvaDrivers
