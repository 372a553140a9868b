#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "coder/datacoder.h"
#include "plugin/channel_store.h"
#include "plugin/decode_helpers.h"
#include "plugin/decode_plan.h"
#include "plugin/driver.h"
#include "plugin/planned_read.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

using namespace decode;

namespace {

// The byte of a value, counted from the most significant, that a probe byte
// read into it stands for: probe byte i is kProbe + i.
constexpr unsigned char kProbe = 0x40;
constexpr unsigned char kProbeBytes[4] = {kProbe, kProbe + 1, kProbe + 2, kProbe + 3};

uint8_t ProbePlace(uint32_t read, int byte, uint8_t places) {
    const auto seen = static_cast<uint8_t>(read >> (8 * byte));
    return static_cast<uint8_t>((seen - kProbe) & (places - 1));
}

// The planned read of a value of `bytes` bytes, of a bit in it, or of a
// value of code 80 to 89.
PlannedRead BitReadOf(int bytes) {
    switch (bytes) {
    case 1:
        return PlannedRead::Bit8;
    case 2:
        return PlannedRead::Bit16;
    case 4:
        return PlannedRead::Bit32;
    default:
        return PlannedRead::Zero;
    }
}

} // namespace

ValueLayout ValueLayout::Of(DataCoder& coder) {
    ValueLayout layout;
    unsigned short word = 0;
    coder.Decode(kProbeBytes, word);
    unsigned int dword = 0;
    coder.Decode(kProbeBytes, dword);
    float real = 0.0f;
    coder.Decode(kProbeBytes, real);
    uint32_t real_bits = 0;
    std::memcpy(&real_bits, &real, sizeof real_bits);
    for (int k = 0; k < 2; ++k) {
        layout.word[k] = ProbePlace(word, 1 - k, 2);
    }
    for (int k = 0; k < 4; ++k) {
        layout.dword[k] = ProbePlace(dword, 3 - k, 4);
        layout.real[k] = ProbePlace(real_bits, 3 - k, 4);
    }
    return layout;
}

bool Driver::CarriedByReply(const CollectDynBlock& block, const Channel& channel) const {
    // a write-only channel is never collected, whichever block covers it
    if (channel.referenced != kReferenced || channel.access == kAccessWriteOnly ||
        channel.area != block.area || !plc_conf.has_area(channel.area) || block.addresses.empty()) {
        return false;
    }
    const int64_t start = block.addresses.front();
    const int64_t units = channel.span > 0 ? channel.span : 1;
    return channel.physical_address >= start &&
           channel.physical_address + units <= start + block.length;
}

int Driver::TextBytes(const Channel& channel) {
    return channel.string_length > 0 ? channel.string_length : 0;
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
        0,     0,    PlannedRead::Zero};
    if (code == kCodeText) {
        planned.read = PlannedRead::Text;
        planned.offset += SkipsLeadingByte(channel) ? 1 : 0;
        planned.bytes = TextBytes(channel);
        return true;
    }
    if (code == kCodeBitOfBitArea) {
        // low three bits of the coil distance on the wire, as two's
        // complement: the byte offset counts the same distance
        const uint32_t distance = static_cast<uint32_t>(channel.physical_address) -
                                  static_cast<uint32_t>(first.physical_address);
        planned.read = PlannedRead::Bit8;
        planned.bytes = 1;
        planned.shift = static_cast<int32_t>(distance & 7u);
        return true;
    }
    if (code >= 0 && code <= kCodeLastBit) {
        const RegisterMapInfo& area = plc_conf.areas[static_cast<size_t>(channel.area)];
        const int rule = area._get_lindex(static_cast<uint32_t>(channel.address));
        if (rule < 0) {
            return true; // no rule covers the address: the bit is 0
        }
        const BitRead bit =
            CollectedBit(area.type_confs[static_cast<size_t>(rule)].area_kind, area.is_bit_area());
        planned.read = BitReadOf(bit.bytes);
        planned.bytes = bit.bytes;
        planned.offset += bit.bytes == 1 ? ByteInRegister(bit.place, odd) : 0;
        planned.shift = BitShiftOf(bit.shift, code, odd,
                                   BitInByte(channel.physical_address, first.physical_address));
        return true;
    }
    if (code >= kCodeU8 && code <= kCodeBcd8) {
        const AreaKindLayout& layout =
            LayoutOf(plc_conf.kind_at(channel.area, static_cast<uint32_t>(channel.address)));
        if (!layout.has_bytes) {
            return false; // no byte layout for this kind of area: nothing to store
        }
        planned.offset += ByteInRegister(layout.byte_place, odd);
        planned.bytes = 1;
        planned.read = NumberRead(code);
        return true;
    }
    if (code >= kCodeU16 && code <= kCodeFloat) {
        planned.offset += SkipsLeadingByte(channel) ? 1 : 0;
        planned.bytes = NumberBytes(code);
        planned.read = NumberRead(code);
        return true;
    }
    return false; // 65 to 79 carry no value; 91 and above are not collected
}

// Whether a block's values are better read grouped by their read: when that
// makes enough fewer runs of values read the same way than channel order.
bool Driver::GroupsByRead(const PlannedBlock& span) const {
    uint32_t runs = 0;
    uint32_t reads = 0;
    uint32_t seen = 0;
    for (uint32_t i = span.begin; i < span.end; ++i) {
        const PlannedValue& value = decode_plan[i];
        if (i == span.begin || !RunsOn(decode_plan[i - 1], value, false)) {
            ++runs;
        }
        const uint32_t bit = 1u << static_cast<unsigned>(value.read);
        reads += (seen & bit) == 0 ? 1 : 0;
        seen |= bit;
    }
    // a run's choice of reader costs about what three values cost more
    // when grouped: kept, and found again to be stored
    const uint32_t count = span.end - span.begin;
    return count <= UINT16_MAX && 3 * (runs - reads) > count;
}

// Whether `after` continues the run of `before`: read the same way and, for
// single bits of a byte in channel order, the bit after before's.
bool Driver::RunsOn(const PlannedValue& before, const PlannedValue& after, bool grouped) {
    return before.read == after.read &&
           (grouped || before.read != PlannedRead::Bit8 || FollowsBit(before, after));
}

void Driver::GroupByRead(PlannedBlock& span) {
    const uint32_t count = span.end - span.begin;
    span.stores = static_cast<uint32_t>(store_order.size());
    for (uint32_t k = 0; k < count; ++k) {
        const PlannedValue& value = decode_plan[span.begin + k];
        store_order.push_back({value.channel, static_cast<uint16_t>(k), value.read});
    }
    PlannedValue* const values = decode_plan.data() + span.begin;
    // by_read[j]: the channel-order place of the j-th value by read; ties
    // keep channel order
    std::vector<uint32_t> by_read(count);
    std::iota(by_read.begin(), by_read.end(), 0u);
    std::sort(by_read.begin(), by_read.end(), [values](uint32_t a, uint32_t b) {
        return values[a].read != values[b].read ? values[a].read < values[b].read : a < b;
    });
    const std::vector<PlannedValue> in_channel_order(values, values + count);
    for (uint32_t j = 0; j < count; ++j) {
        values[j] = in_channel_order[by_read[j]];
        store_order[span.stores + by_read[j]].place = static_cast<uint16_t>(j);
    }
}

// Counts each value's run from the block's end back; a run of single bits
// in channel order holds only bits that follow one another, so that it is
// unpacked in one loop.
void Driver::MarkRuns(const PlannedBlock& span) {
    for (uint32_t i = span.end; i-- > span.begin;) {
        PlannedValue& value = decode_plan[i];
        value.bit_stride = !span.grouped && IsBitOfByte(value);
        value.run = 1;
        if (i + 1 == span.end) {
            continue;
        }
        const PlannedValue& after = decode_plan[i + 1];
        if (after.run < UINT16_MAX && RunsOn(value, after, span.grouped)) {
            value.run = static_cast<uint16_t>(after.run + 1);
        }
    }
}

void Driver::PlanDecoding() {
    decode_plan.clear();
    planned_blocks.clear();
    store_order.clear();
    for (const CollectDynBlock& block : block_list) {
        PlannedBlock span{static_cast<uint32_t>(decode_plan.size()), 0, 0};
        int32_t first = 0;
        int32_t last = 0;
        if (BlockChannelRange(block, channel_list.size(), first, last)) {
            const Channel& first_channel = channel_list[static_cast<size_t>(first)];
            for (int32_t i = first; i <= last; ++i) {
                const Channel& channel = channel_list[static_cast<size_t>(i)];
                PlannedValue planned{};
                if (!CarriedByReply(block, channel) ||
                    !PlanValue(channel, i, first_channel, planned)) {
                    continue;
                }
                if (planned.read != PlannedRead::Text) {
                    if (planned.offset < 0) { // before the data: no bytes, 0
                        planned = PlannedValue{i, planned.code, 0, 0, 0, PlannedRead::Zero};
                    }
                    span.bytes = std::max(span.bytes, planned.offset + planned.bytes);
                }
                decode_plan.push_back(planned);
            }
        }
        span.end = static_cast<uint32_t>(decode_plan.size());
        span.grouped = GroupsByRead(span);
        if (span.grouped) {
            GroupByRead(span);
            read_values.resize(std::max<size_t>(read_values.size(), span.end - span.begin));
        }
        MarkRuns(span);
        planned_blocks.push_back(span);
    }
    decode_plan.shrink_to_fit();
    planned_blocks.shrink_to_fit();
    store_order.shrink_to_fit();
    if (recv_coder != nullptr) {
        reply_layout = ValueLayout::Of(*recv_coder);
        reply_in_order = reply_layout.MostSignificantFirst();
    }
    // each block's request frame, CRC included, is made now, not per poll
    if (protocol != nullptr) {
        DataCoder scratch;
        for (const CollectDynBlock& block : block_list) {
            protocol->BuildReadProtocol(block, property, scratch);
        }
    }
}

namespace {

// Stores a run of values read the same way, all of whose bytes the reply
// holds, each in the form the host's type asks for.
// Inline, so that a single value costs no call of its own.
template <PlannedRead kRead, typename Layout>
[[gnu::always_inline]] inline void
StoreRun(IHostRtdb& host, const PlannedValue* next, const PlannedValue* end, const int* references,
         const unsigned char* data, const Layout& layout, const DataCoder& coder) {
    for (; next != end; ++next) {
        const PlannedValue& planned = *next;
        if (references[planned.channel] != kReferenced) {
            continue;
        }
        // StoreInHostForm spelt out: through it the reader's switch in
        // ExplainPlannedData is no longer inlined (+55 instructions a poll on
        // 125 u16). The value's place is worked out after the type query, so
        // that only the reply's start is kept across it.
        DATATYPE type = DT_UNKNOWN;
        host.GetValueTypeByChannel(planned.channel, type);
        if (__builtin_expect(type == DT_INT, 1)) {
            host.SetValueByChannel(
                planned.channel,
                PlannedIntegerAs<kRead, Layout>(planned, data + planned.offset, layout, coder));
        } else if (type == DT_DOUBLE) {
            host.SetValueByChannel(
                planned.channel,
                PlannedDoubleAs<kRead, Layout>(planned, data + planned.offset, layout, coder));
        }
    }
}

// A grouped block's value as it is kept between reading and storing: its
// integer form, but a float's bits, whose integer form only an int store
// needs.
template <PlannedRead kRead, typename Layout>
[[gnu::always_inline]] inline int GroupedForm(const PlannedValue& planned,
                                              const unsigned char* place, const Layout& layout,
                                              const DataCoder& coder) {
    if constexpr (kRead == PlannedRead::Float) {
        return BitPattern(layout.RealBits(place));
    } else {
        return PlannedIntegerAs<kRead, Layout>(planned, place, layout, coder);
    }
}

// Reads a grouped block's values into `out`, a run of one read at a time,
// with no host call between them. The layout is a copy, so that its byte
// places stay in registers across the stores into `out`.
template <typename Layout>
[[gnu::noinline]] void ReadGroupedRuns(int* out, const PlannedValue* begin,
                                       const PlannedValue* const end, const unsigned char* data,
                                       const Layout layout, const DataCoder& coder) {
    while (begin != end) {
        const PlannedValue* const run_end = begin + begin->run;
        WithPlannedRead(
            begin->read, [&](auto read) __attribute__((always_inline)) {
                constexpr PlannedRead kRead = decltype(read)::value;
                for (; begin != run_end; ++begin, ++out) {
                    if constexpr (kRead != PlannedRead::Text) {
                        *out =
                            GroupedForm<kRead, Layout>(*begin, data + begin->offset, layout, coder);
                    }
                }
            });
    }
}

// kBitsOfByte[b][k]: bit k of the byte b, 0 or 1.
using ByteBits = std::array<unsigned char, 8>;
constexpr std::array<ByteBits, 256> MakeBitsOfByte() {
    std::array<ByteBits, 256> table{};
    for (unsigned int byte = 0; byte < table.size(); ++byte) {
        for (unsigned int k = 0; k < 8; ++k) {
            table[byte][k] = static_cast<unsigned char>((byte >> k) & 1u);
        }
    }
    return table;
}
constexpr std::array<ByteBits, 256> kBitsOfByte = MakeBitsOfByte();

// Stores a run of single bits on consecutive channels and consecutive bits
// of the data, all of which the reply holds. The bits are unpacked a piece at
// a time, eight by one copy, so that the loop of host calls only counts on.
[[gnu::noinline]] void StoreBitRun(IHostRtdb& host, const PlannedValue& first, int count,
                                   const int* references, const unsigned char* data) {
    constexpr int kPiece = 256;
    unsigned char bits[kPiece + 16] = {};
    int channel = first.channel;
    auto bit = static_cast<uint32_t>(first.offset * 8 + first.shift);
    while (count > 0) {
        const int piece = count < kPiece ? count : kPiece;
        const uint32_t skip = bit & 7u;
        const unsigned char* byte = data + (bit >> 3);
        for (uint32_t k = 0; k < skip + static_cast<uint32_t>(piece); k += 8, ++byte) {
            std::memcpy(bits + k, kBitsOfByte[*byte].data(), 8);
        }
        const unsigned char* const last = bits + skip + piece;
        for (const unsigned char* value = bits + skip; value != last; ++value, ++channel) {
            if (references[channel] != kReferenced) {
                continue;
            }
            StoreInHostForm(
                host, channel, [value] { return *value; }, [value] { return *value; });
        }
        bit += static_cast<uint32_t>(piece);
        count -= piece;
    }
}

} // namespace

void Driver::ExplainPlannedData(size_t block, const int* references, DataCoder& reply) {
    if (references == nullptr || block >= planned_blocks.size() || rtdb == nullptr) {
        return;
    }
    const PlannedBlock& span = planned_blocks[block];
    const PlannedValue* const begin = decode_plan.data() + span.begin;
    const PlannedValue* const end = decode_plan.data() + span.end;
    // the adapter's switch is read once a call; while it is off every store
    // would be refused, so only the texts are still read
    IHostRtdb* const host = rtdb->Live();
    if (host == nullptr) {
        for (const PlannedValue* next = begin; next != end; ++next) {
            StorePlannedText(nullptr, *next, references, reply);
        }
        return;
    }
    int size = 0;
    const unsigned char* data = UnreadBytes(reply, size);
    // a checked reply holds every planned value; a shorter one reads as 0
    // each value it does not hold whole, as the coder's reads do
    if (size < span.bytes) {
        if (span.grouped) {
            const PlannedStore* const stores = store_order.data() + span.stores;
            for (uint32_t k = 0, count = span.end - span.begin; k < count; ++k) {
                StoreFromCutReply(*host, begin[stores[k].place], references, data, size, reply);
            }
        } else {
            for (const PlannedValue* next = begin; next != end; ++next) {
                StoreFromCutReply(*host, *next, references, data, size, reply);
            }
        }
        return;
    }
    if (span.grouped) {
        if (reply_in_order) {
            ReadGroupedRuns(read_values.data(), begin, end, data, MostSignificantFirstLayout{},
                            reply);
        } else {
            ReadGroupedRuns(read_values.data(), begin, end, data, reply_layout, reply);
        }
        StoreGrouped(*host, span, references, reply);
        return;
    }
    // A run read the same way, or a single value: one choice of reader for
    // all of it. Inlined in every case, so that no case needs a closure built.
    const auto store_whole = [&](const auto& layout) __attribute__((always_inline)) {
        using Layout = std::decay_t<decltype(layout)>;
        for (const PlannedValue* next = begin; next != end;) {
            const PlannedValue& planned = *next;
            const PlannedValue* const run_end = next + planned.run;
            WithPlannedRead(
                planned.read, [&](auto read) __attribute__((always_inline)) {
                    constexpr PlannedRead kRead = decltype(read)::value;
                    if constexpr (kRead == PlannedRead::Text) {
                        for (const PlannedValue* text = next; text != run_end; ++text) {
                            StorePlannedText(host, *text, references, reply);
                        }
                    } else if constexpr (kRead == PlannedRead::Bit8) {
                        if (planned.bit_stride) {
                            StoreBitRun(*host, planned, planned.run, references, data);
                        } else {
                            StoreRun<kRead, Layout>(*host, next, run_end, references, data, layout,
                                                    reply);
                        }
                    } else {
                        StoreRun<kRead, Layout>(*host, next, run_end, references, data, layout,
                                                reply);
                    }
                });
            next = run_end;
        }
    };
    // in the wire's own order the byte places need no lookup
    if (reply_in_order) {
        store_whole(MostSignificantFirstLayout{});
    } else {
        const ValueLayout layout = reply_layout;
        store_whole(layout);
    }
}

void Driver::StoreFromCutReply(IHostRtdb& host, const PlannedValue& planned, const int* references,
                               const unsigned char* data, int size, DataCoder& reply) {
    if (planned.read == PlannedRead::Text) {
        StorePlannedText(&host, planned, references, reply);
        return;
    }
    if (references[planned.channel] != kReferenced) {
        return;
    }
    const unsigned char* place =
        planned.offset + planned.bytes <= size ? data + planned.offset : kNoReplyBytes;
    StoreInHostForm(
        host, planned.channel, [&] { return PlannedInteger(planned, place, reply_layout, reply); },
        [&] { return PlannedDouble(planned, place, reply_layout, reply); });
}

void Driver::StoreGrouped(IHostRtdb& host, const PlannedBlock& span, const int* references,
                          DataCoder& reply) {
    const int* const kept = read_values.data();
    const PlannedStore* const end = store_order.data() + span.stores + (span.end - span.begin);
    for (const PlannedStore* store = store_order.data() + span.stores; store != end; ++store) {
        if (references[store->channel] != kReferenced) {
            continue;
        }
        if (__builtin_expect(store->read >= PlannedRead::Float, 0)) {
            StoreGroupedFloatOrText(host, decode_plan[span.begin + store->place],
                                    kept[store->place], references, reply);
            continue;
        }
        StoreInHostForm(
            host, store->channel, [&] { return kept[store->place]; },
            [&] {
                const int value = kept[store->place];
                return store->read == PlannedRead::U32
                           ? static_cast<double>(static_cast<uint32_t>(value))
                           : static_cast<double>(value);
            });
    }
}

void Driver::StoreGroupedFloatOrText(IHostRtdb& host, const PlannedValue& planned, int kept,
                                     const int* references, DataCoder& reply) {
    if (planned.read == PlannedRead::Text) {
        StorePlannedText(&host, planned, references, reply);
        return;
    }
    const float real = FloatOfBits(static_cast<uint32_t>(kept));
    StoreInHostForm(
        host, planned.channel, [&] { return reply.ToInt(double{real}); },
        [real] { return double{real}; });
}

void Driver::StorePlannedText(IHostRtdb* host, const PlannedValue& planned, const int* references,
                              DataCoder& reply) {
    if (planned.read != PlannedRead::Text || references[planned.channel] != kReferenced) {
        return;
    }
    reply.BackupData();
    reply.SkipData(planned.offset);
    ReadChannelText(reply, planned.bytes, property);
    reply.RecoverData();
    if (host != nullptr) {
        host->SetValueByChannel(planned.channel, text_value);
    }
}
} // namespace OrvaDrivers
