/*
 * Runs one polling step per call: CollectDevData picks the next block with a referenced channel,
 * exchanges it over the protocol, and hands the reply to ExplainCollectData, which stores the
 * values by channel index. The position next_block survives between calls, so successive calls go
 * round the blocks. A block in block_list is decoded by its plan; otherwise a cursor walk saves
 * the reply position, skips to each channel, decodes it and restores the position.
 */
#include <cstdint>
#include <functional>

#include "coder/datacoder.h"
#include "host/ICommunication.h"
#include "plugin/channel_store.h"
#include "plugin/decode_plan.h"
#include "plugin/driver.h"
#include "protocol/iprotocol.h"
#include "records/tunables.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

// References are indexed by channel number, so the array must reach at least to the block's last
// channel; CollectDevData makes sure of that by comparing count with the channel list first.
bool HasReferencedChannel(const CollectDynBlock& block, const int* references, size_t channels) {
    int32_t first = 0;
    int32_t last = 0;
    if (!BlockChannelRange(block, channels, first, last)) {
        return false;
    }
    for (int32_t i = first; i <= last; ++i) {
        if (references[i] == kReferenced) {
            return true;
        }
    }
    return false;
}

} // namespace

int Driver::CollectDevData(const int* references, int count) {
    // One refused move in SetChannelAddress stops collection of all channels until that channel is
    // moved to an accepted address.
    if (!invalid_channels.empty()) {
        return kResultNotReady;
    }
    bool missing = communication == nullptr || rtdb == nullptr || references == nullptr;
    if (!missing) {
        if (block_list.empty()) {
            return kResultDone;
        }
        missing = !PartsReady() || count < 0 || static_cast<size_t>(count) != channel_list.size();
    }
    if (missing) {
        // With nothing to read, a missing line, database or reference list still counts as done,
        // so the host sees no error for an empty device.
        return channel_list.empty() || block_list.empty() ? kResultDone : kResultNotReady;
    }

    communication->SelectDevice(device_name.c_str());

    const auto blocks = static_cast<int32_t>(block_list.size());
    if (next_block < 0 || next_block >= blocks) {
        next_block = 0;
    }
    // Remembering the start ends the search after one full round. With 3 blocks and next_block 2,
    // it tries 2, 0 and 1; if none is referenced it is back at 2, resets to 0 and reports done
    // without any exchange.
    const int32_t start = next_block;
    while (!HasReferencedChannel(block_list[static_cast<size_t>(next_block)], references,
                                 channel_list.size())) {
        next_block = (next_block + 1) % blocks;
        if (next_block == start) {
            next_block = 0;
            return kResultDone;
        }
    }

    const int32_t block = next_block;
    collect_request[0] = &block_list[static_cast<size_t>(block)];
    const int result = protocol->ExecuteProtocol(collect_request, *send_coder, *recv_coder,
                                                 property, kCollectAttempts);
    if (result < 0) {
        NoteFailedRead(block);
        // The result is negative here, so subtracting adds its size: -3 gives kExchangeFailedBase
        // + 3. Nothing was decoded, so no channel is stored, and next_block still names this block
        // unless NoteFailedRead moved it.
        return kExchangeFailedBase - result;
    }
    failed_block = -1;
    block_failures = 0;
    // through the virtual slot, so that a derived driver's decoding is the one used
    ExplainCollectData(channel_list, references, property, block_list[static_cast<size_t>(block)],
                       *recv_coder);
    next_block = (block + 1) % blocks;
    return kResultDone;
}

void Driver::NoteFailedRead(int32_t block) {
    // The failed block is tried again first; after its second failure in a
    // row the next call starts at the block after it, so that one dead block
    // cannot keep every other block from being read.
    block_failures = failed_block == block ? block_failures + 1 : 1;
    failed_block = block;
    if (block_failures >= kRetriesBeforeMovingOn) {
        // The modulo wraps: after block 2 of 3 comes block 0. Clearing the count gives the block a
        // fresh retry when its turn comes again.
        next_block = (block + 1) % static_cast<int32_t>(block_list.size());
        failed_block = -1;
        block_failures = 0;
    }
}

int Driver::ExplainCollectData(std::vector<Channel>& channels, const int* references,
                               Property& settings, CollectDynBlock& block, DataCoder& reply) {
    // a planned block of the driver's own channels is decoded by its plan;
    // any other block, or other channels, by the coder's cursor
    const std::less<const CollectDynBlock*> before;
    // std::less gives a total order even for a block outside this array, where the built-in
    // comparison promises none. Only a block proven inside may be turned into a plan index by
    // subtraction.
    const CollectDynBlock* const planned = block_list.data();
    if (&channels == &channel_list && &settings == &property && !block_list.empty() &&
        !before(&block, planned) && before(&block, planned + block_list.size())) {
        ExplainPlannedData(static_cast<size_t>(&block - planned), references, reply);
        return kResultDone;
    }
    int32_t first = 0;
    int32_t last = 0;
    if (references == nullptr || !BlockChannelRange(block, channels.size(), first, last)) {
        return kResultDone;
    }
    // The reply data starts at this channel, so every offset below is counted from its physical
    // address.
    const Channel& first_channel = channels[static_cast<size_t>(first)];
    for (int32_t i = first; i <= last; ++i) {
        const Channel& channel = channels[static_cast<size_t>(i)];
        if (references[i] != kReferenced || !CarriedByReply(block, channel)) {
            continue;
        }
        // Each channel's skip counts from the start of the data, so the cursor must be back there
        // before the next one. In a register area, physical addresses 100 and 103 give a skip of 6
        // bytes.
        reply.BackupData();
        reply.SkipData(
            GetDataLen(channel.area, first_channel.physical_address, channel.physical_address));
        DecodeChannel(channel, i, first_channel, settings, reply);
        reply.RecoverData();
    }
    return kResultDone;
}

void Driver::DecodeChannel(const Channel& channel, int index, const Channel& first,
                           Property& settings, DataCoder& reply) {
    const int code = channel.data_type;
    double value = 0.0;
    int integer = 0;
    if (code == kCodeText) {
        ExplainCollectStringData(rtdb, reply, channel, index, settings);
        return;
    }
    if (code == kCodeBitOfBitArea) {
        // low three bits of the coil distance on the wire, as two's
        // complement: the byte offset counts the same distance
        const uint32_t distance = static_cast<uint32_t>(channel.physical_address) -
                                  static_cast<uint32_t>(first.physical_address);
        // For a coil 11 after the first, GetDataLen has skipped 1 byte and this reads bit 3. A
        // distance of -3 gives byte -1 and bit 5, which is again -3.
        GetData(static_cast<int>(distance & 7u), reply, value, integer);
    } else if (code >= 0 && code <= kCodeLastBit) {
        DecodeBitChannel(channel, first, reply, integer);
        value = integer;
    } else if (code >= kCodeU8 && code <= kCodeBcd8) {
        // On false nothing is stored, so the channel keeps its earlier value in the database.
        if (!DecodeByteChannel(channel, reply, integer)) {
            return;
        }
        value = integer;
    } else if (code >= kCodeU16 && code <= kCodeFloat) {
        // GetData takes its channel by non-const reference, hence the copy.
        Channel located = channel;
        GetData(code, located, settings, reply, value, integer);
    } else {
        // 65 to 79 carry no value; 91 and above are not collected
        return;
    }
    SetValue(rtdb, index, text_value, value, integer);
}

// Expects the cursor already at the channel's first register. The text passes through the member
// text_value, which the next text overwrites.
int Driver::ExplainCollectStringData(IDevRtdbCtrl* database, DataCoder& reply,
                                     const Channel& channel, int index, const Property& settings) {
    if (SkipsLeadingByte(channel)) {
        unsigned char skipped = 0;
        reply >> skipped;
    }
    ReadChannelText(reply, TextBytes(channel), settings);
    if (database != nullptr) {
        database->SetValueByChannel(index, text_value);
    }
    return kResultDone;
}

// The text is ignored in this overload; text channels are stored by ExplainCollectStringData
// instead.
int Driver::SetValue(IDevRtdbCtrl* database, int channel, std::string&, double& value,
                     int integer) {
    if (database == nullptr) {
        return kResultDone;
    }
    StoreNumber(*database, channel, value, integer);
    return kResultDone;
}

} // namespace OrvaDrivers
