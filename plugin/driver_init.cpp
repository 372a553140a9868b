#include <algorithm>

#include "blocks/nomix_analyzer.h"
#include "coder/datacoder.h"
#include "commands/command_parser.h"
#include "plugin/driver.h"
#include "protocol/protocol_builder.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

int Driver::InitDevice(const unsigned char* blob, int length) {
    // A new configuration replaces the channels; blocks planned for the old
    // ones would name channels that no longer exist.
    channel_list.clear();
    base_addresses.clear();
    block_list.clear();
    PlanDecoding();
    // a move refused under the old configuration names an old channel
    invalid_channels.clear();
    next_block = 0;
    plan_pending = false;
    references_given = false;
    failed_block = -1;
    block_failures = 0;

    const int result = ReadBlob(blob, length);
    if (result != kResultDone) {
        return result;
    }
    for (Channel& channel : channel_list) {
        channel.span = plc_conf.channel_span(channel);
    }
    if (rtdb == nullptr) {
        return kResultNoDatabase;
    }

    delete send_coder;
    delete recv_coder;
    send_coder = new DataCoder(communication, static_cast<datafmt>(property.word_format),
                               static_cast<datafmt>(property.dword_format + 2),
                               static_cast<datafmt>(property.float_format + 2));
    recv_coder = new DataCoder(communication, static_cast<datafmt>(property.word_format),
                               static_cast<datafmt>(property.dword_format + 2),
                               static_cast<datafmt>(property.float_format + 2));
    // a conversion costs tens of kilobytes: only a device with texts opens one
    if (std::any_of(channel_list.begin(), channel_list.end(),
                    [](const Channel& channel) { return channel.data_type == kCodeText; })) {
        recv_coder->PrepareStringReads(property.string_encoding, property.string_in_order);
    }

    delete protocol;
    protocol = new ProtocolBuilder(line_state);
    delete analyzer;
    analyzer = new NoMixAnalyzer(8, 1.0f);
    analyzer_has_map = false;
    delete parser;
    parser = new CommandParser(rtdb, &parser_map);

    protocol->SetPlcConf(&plc_conf);
    // An attached driver stays attached: the limits, the map and the byte time
    // of the new configuration reach the parts now, and the next
    // ChannelRefChange plans.
    if (communication != nullptr) {
        UpdataCommunication(communication);
    }
    return kResultDone;
}

int Driver::CleanupDevice() {
    delete recv_coder;
    recv_coder = nullptr;
    delete send_coder;
    send_coder = nullptr;
    delete protocol;
    protocol = nullptr;
    delete analyzer;
    analyzer = nullptr;
    analyzer_has_map = false;

    delete rtdb;
    rtdb = nullptr;
    communication = nullptr;
    delete parser;
    parser = nullptr;

    channel_list.clear();
    block_list.clear();
    PlanDecoding();
    invalid_channels.clear();
    plan_pending = false;
    references_given = false;
    failed_block = -1;
    block_failures = 0;
    return kResultDone;
}

} // namespace OrvaDrivers
