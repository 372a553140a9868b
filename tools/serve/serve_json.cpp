/*
 * Turns the device model and the collection plan into JSON. Both functions only read their
 * arguments and keep no state, so the result depends on the model, plan and link passed in.
 * Channels are identified by their index in the device, and blocks by their index in the plan, so
 * entries of the two results can be matched by channel number.
 */
#include "tools/serve/serve_json.h"

#include <algorithm>

#include "tools/channel_values.h"
#include "tools/devicefile/type_names.h"

namespace fieldlink_serve {

using fieldlink_tools::Json;

// The notes are read with the same index as the channels, so the device must hold a note for each
// channel.
Json ChannelCatalog(const fieldlink_tools::DeviceModel& device) {
    Json catalog = Json::array();
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        const int index = static_cast<int>(i);
        std::string type = fieldlink_tools::TypeName(channel.data_type);
        const auto area = static_cast<size_t>(channel.area);
        // A write code of 255 marks an area that takes no writes. The range checks come first, so
        // a channel whose area number is not in the table is reported as not writable instead of
        // reading past it.
        const bool area_writes =
            channel.area >= 0 && area < device.areas.size() && device.areas[area].write_code != 255;
        const char* access = channel.access == OrvaDrivers::kAccessReadOnly    ? "ro"
                             : channel.access == OrvaDrivers::kAccessWriteOnly ? "wo"
                                                                               : "rw";
        // A type without a name is shown by its number. "writable" can be false although "access"
        // is "rw", because the area has a say too.
        catalog.push_back(
            {{"channel", index},
             {"name", fieldlink_tools::ChannelLabel(device, index)},
             {"type", type.empty() ? std::to_string(channel.data_type) : type},
             {"area", fieldlink_tools::AreaLabel(device, index)},
             {"address", channel.address},
             {"access", access},
             {"value_type", fieldlink_tools::ValueTypeName(device.notes[i].value_type)},
             {"writable", area_writes && channel.access != OrvaDrivers::kAccessReadOnly}});
    }
    return catalog;
}

Json PlanJson(const fieldlink_tools::DeviceModel& device,
              const fieldlink_tools::CollectionPlan& plan,
              const fieldlink_tools::LinkSettings& link) {
    Json areas = Json::array();
    for (size_t i = 0; i < plan.blocks.size(); ++i) {
        const auto& block = plan.blocks[i];
        // The first channel's area stands for the whole block; a block without channels goes under
        // "?".
        const std::string area = block.channels.empty()
                                     ? std::string("?")
                                     : fieldlink_tools::AreaLabel(device, block.channels.front());
        // Groups appear in the order their area is first met: blocks in areas A, B, A give A with
        // blocks 0 and 2, then B with block 1.
        auto entry = std::find_if(areas.begin(), areas.end(),
                                  [&](const Json& known) { return known["area"] == area; });
        if (entry == areas.end()) {
            areas.push_back({{"area", area}, {"blocks", Json::array()}});
            // push_back can move the array's storage, so the iterator is taken anew instead of
            // being reused.
            entry = areas.end() - 1;
        }
        (*entry)["blocks"].push_back({{"block", i},
                                      {"function", block.function},
                                      {"start", block.start},
                                      {"quantity", block.quantity},
                                      {"request_bytes", block.request_bytes},
                                      {"reply_bytes", block.reply_bytes},
                                      {"wire_ms", block.wire_seconds * 1000.0},
                                      {"channels", block.channels}});
    }
    return {{"link", fieldlink_tools::Describe(link)},
            {"cycle_ms", plan.cycle_seconds * 1000.0},
            {"areas", areas}};
}

} // namespace fieldlink_serve
