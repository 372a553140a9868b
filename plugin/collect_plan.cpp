#include <cstdint>

#include "coder/datacoder.h"
#include "plugin/decode_helpers.h"
#include "plugin/decode_plan.h"
#include "plugin/driver.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

using namespace decode;

namespace {

// Read in place of a value whose bytes the reply does not hold: the coder's
// reads give 0 there too.
constexpr unsigned char kNoBytes[kLongestNumber] = {};

// The unread bytes of the reply: after the response check, its data.
const unsigned char* UnreadBytes(DataCoder& reply, int& size) {
    unsigned char* held = nullptr;
    const int held_size = reply.GetOutputBuffer(held);
    size = reply.GetDataSize();
    if (held == nullptr || size <= 0 || size > held_size) {
        size = 0;
        return nullptr;
    }
    return held + (held_size - size);
}

int BitAt(const unsigned char* place, const PlannedValue& value, DataCoder& reply) {
    switch (value.bytes) {
    case 1:
        return BitOf(place[0], value.shift, 8);
    case 2: {
        unsigned short word = 0;
        reply.Decode(place, word);
        return BitOf(word, value.shift, 16);
    }
    case 4: {
        unsigned int dword = 0;
        reply.Decode(place, dword);
        return BitOf(dword, value.shift, 32);
    }
    default:
        return 0;
    }
}

} // namespace

bool Driver::CarriedByReply(const CollectDynBlock& block, const Channel& channel) const {
    if (channel.referenced != kReferenced || channel.area != block.area ||
        !plc_conf.has_area(channel.area) || block.addresses.empty()) {
        return false;
    }
    const int64_t start = block.addresses.front();
    const int64_t units = channel.span > 0 ? channel.span : 1;
    return channel.physical_address >= start &&
           channel.physical_address + units <= start + block.length;
}

int Driver::TextBytes(const Channel& channel) {
    return static_cast<int>(static_cast<int64_t>(channel.span) * 2);
}

void Driver::ReadChannelText(DataCoder& reply, int bytes, const Property& settings) {
    if (settings.string_encoding != 0) {
        reply.ReadUnicodeStr(bytes, settings.string_in_order, text_value);
    } else {
        reply.ReadAsciiStr(bytes, settings.string_in_order, text_value);
    }
}

bool Driver::PlanValue(const Channel& channel, int32_t index, const Channel& first,
                       PlannedValue& planned) {
    const int code = channel.data_type;
    const bool odd = !IsEven(channel.address);
    planned = PlannedValue{
        index, code, GetDataLen(channel.area, first.physical_address, channel.physical_address),
        0,     0,    PlannedRead::Number};
    if (code == kCodeText) {
        planned.read = PlannedRead::Text;
        planned.offset += SkipsLeadingByte(channel) ? 1 : 0;
        planned.bytes = TextBytes(channel);
        return true;
    }
    if (code == kCodeBitOfBitArea) {
        // low three bits of the address difference, as two's complement
        const uint32_t distance =
            static_cast<uint32_t>(channel.address) - static_cast<uint32_t>(first.address);
        planned.read = PlannedRead::Bit;
        planned.bytes = 1;
        planned.shift = static_cast<int32_t>(distance & 7u);
        return true;
    }
    if (code >= 0 && code <= kCodeLastBit) {
        planned.read = PlannedRead::Bit;
        const RegisterMapInfo& area = plc_conf.areas[static_cast<size_t>(channel.area)];
        const int rule = area._get_lindex(static_cast<uint32_t>(channel.address));
        if (rule < 0) {
            return true; // no rule covers the address: the bit is 0
        }
        const BitRead bit =
            LayoutOf(area.type_confs[static_cast<size_t>(rule)].area_kind).collect_bit;
        planned.bytes = bit.bytes;
        planned.offset += bit.bytes == 1 ? ByteInRegister(bit.place, odd) : 0;
        planned.shift = BitShiftOf(bit.shift, code, odd,
                                   BitInByte(channel.physical_address, first.physical_address));
        return true;
    }
    if (code >= kCodeU8 && code <= kCodeBcd8) {
        const AreaKindLayout& layout = LayoutOf(plc_conf.area_kind(channel.area));
        if (!layout.has_bytes) {
            return false; // no byte layout for this kind of area: nothing to store
        }
        planned.offset += ByteInRegister(layout.byte_place, odd);
        planned.bytes = 1;
        return true;
    }
    if (code >= kCodeU16 && code <= kCodeFloat) {
        planned.offset += SkipsLeadingByte(channel) ? 1 : 0;
        planned.bytes = NumberBytes(code);
        return true;
    }
    return false; // 65 to 79 carry no value; 91 and above are not collected
}

void Driver::PlanDecoding() {
    decode_plan.clear();
    plan_starts.assign(1, 0);
    for (const CollectDynBlock& block : block_list) {
        int32_t first = 0;
        int32_t last = 0;
        if (BlockChannelRange(block, channel_list.size(), first, last)) {
            const Channel& first_channel = channel_list[static_cast<size_t>(first)];
            for (int32_t i = first; i <= last; ++i) {
                const Channel& channel = channel_list[static_cast<size_t>(i)];
                PlannedValue planned{};
                if (CarriedByReply(block, channel) &&
                    PlanValue(channel, i, first_channel, planned)) {
                    decode_plan.push_back(planned);
                }
            }
        }
        plan_starts.push_back(static_cast<uint32_t>(decode_plan.size()));
    }
    decode_plan.shrink_to_fit();
}

void Driver::ExplainPlannedData(size_t block, const int* references, DataCoder& reply) {
    if (references == nullptr || block + 1 >= plan_starts.size()) {
        return;
    }
    int size = 0;
    const unsigned char* data = UnreadBytes(reply, size);
    for (uint32_t i = plan_starts[block]; i < plan_starts[block + 1]; ++i) {
        const PlannedValue& planned = decode_plan[i];
        if (references[planned.channel] != kReferenced) {
            continue;
        }
        if (planned.read == PlannedRead::Text) {
            reply.BackupData();
            reply.SkipData(planned.offset);
            ReadChannelText(reply, planned.bytes, property);
            reply.RecoverData();
            if (rtdb != nullptr) {
                rtdb->SetValueByChannel(planned.channel, text_value);
            }
            continue;
        }
        const bool held = planned.bytes > 0 && planned.offset >= 0 &&
                          int64_t{planned.offset} + planned.bytes <= size;
        const unsigned char* place = held ? data + planned.offset : kNoBytes;
        double value = 0.0;
        int integer = 0;
        if (planned.read == PlannedRead::Bit) {
            integer = BitAt(place, planned, reply);
            value = integer;
        } else {
            DecodeNumberAt(planned.code, place, reply, value, integer);
        }
        SetValue(rtdb, planned.channel, text_value, value, integer);
    }
}

} // namespace OrvaDrivers
