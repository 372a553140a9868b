/*
 * Attaches the driver to its communication object and plans the blocks it polls. The coders get
 * the channel, the analyzer gets the block limits, the register map and the byte time, and the
 * host's references mark the channels in use. A plan needs both the references and an analyzer
 * that has the map. If the references come first, plan_pending records it and UpdataCommunication
 * makes the plan later.
 */
#include <algorithm>
#include <vector>

#include "blocks/block_analyzer.h"
#include "coder/datacoder.h"
#include "commands/icommand_parser.h"
#include "plugin/driver.h"

namespace OrvaDrivers {

int Driver::UpdataCommunication(ICommunication* channel) {
    // Until InitDevice has made the coders, the call changes nothing, not even the communication
    // member.
    if (channel == nullptr || send_coder == nullptr || recv_coder == nullptr) {
        return kResultDone;
    }
    if (analyzer != nullptr && parser != nullptr) {
        SetMaxBlock(property, *analyzer, *parser);
        analyzer->SetPlcConf(&plc_conf);
        analyzer_has_map = true;
    }
    send_coder->SetCommunication(channel);
    recv_coder->SetCommunication(channel);
    communication = channel;
    if (parser == nullptr || analyzer == nullptr) {
        return kResultDone;
    }

    int baud_rate = 0;
    int stop_bits = 0;
    int data_bits = 0;
    // Seconds for one byte: 8 data bits and 1 stop bit at 9600 baud give 9 / 9600 = 0.0009375, so
    // a reply_delay of 4 byte times becomes 3750 microseconds. A failed query or a zero rate keeps
    // the earlier figures.
    if (parser->GetComPara(channel, baud_rate, stop_bits, data_bits) == 0 && baud_rate > 0) {
        const float byte_time =
            static_cast<float>(data_bits + stop_bits) * (1.0f / static_cast<float>(baud_rate));
        analyzer->SetOneByteTime(byte_time);
        property.reply_delay_us = static_cast<float>(property.reply_delay) * byte_time * 1000000.0f;
    }
    // Comes last, so that the plan is made with the limits, map and byte time set above.
    if (plan_pending) {
        PlanBlocks();
    }
    return kResultDone;
}

int Driver::ChannelRefChange(const int* references, int count) {
    // The references are taken only as a full set, one for each channel; otherwise they are
    // ignored and the old plan stays.
    if (references == nullptr || count < 0 || static_cast<size_t>(count) != channel_list.size()) {
        return kResultDone;
    }
    for (size_t i = 0; i < channel_list.size(); ++i) {
        channel_list[i].referenced = references[i];
    }
    next_block = 0;
    failed_block = -1;
    block_failures = 0;
    references_given = true;
    PlanBlocksWhenReady();
    return kResultDone;
}

void Driver::PlanBlocksWhenReady() {
    if (analyzer == nullptr || parser == nullptr || !analyzer_has_map) {
        // planned as soon as the analyzer has the map
        plan_pending = true;
        return;
    }
    PlanBlocks();
}

// Needs a non-null analyzer and parser and does not check them; both callers do so first.
void Driver::PlanBlocks() {
    SetMaxBlock(property, *analyzer, *parser);
    analyzer->MakeBlock(channel_list, block_list, property.merge_threshold);
    // merging leaves the room of the first pass's blocks; the plan is kept until
    // the references change again
    block_list.shrink_to_fit();
    PlanDecoding();
    next_block = 0;
    plan_pending = false;
}

int Driver::SetMaxBlock(const Property&, BlockAnalyzer& target, ICommandParser& commands) {
    // One limit for each area, in the order of plc_conf.areas. The analyzer and the parser get the
    // same limits, so polling and script commands are cut alike.
    std::vector<int32_t> limits(plc_conf.areas.size());
    std::transform(
        plc_conf.areas.begin(), plc_conf.areas.end(), limits.begin(),
        [](const RegisterMapInfo& area) { return static_cast<int32_t>(area.max_block); });
    target.SetMaxBlock(limits, limits);
    commands.SetMaxBlock(limits, limits);
    return kResultDone;
}

Manipulator Driver::GetFunByFormat(int format) {
    switch (format) {
    case fmt12:
        return format12;
    case fmt21:
        return format21;
    case fmt1234:
        return format1234;
    case fmt2143:
        return format2143;
    case fmt3412:
        return format3412;
    case fmt4321:
        return format4321;
    default:
        return nullptr;
    }
}

} // namespace OrvaDrivers
