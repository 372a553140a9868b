#pragma once

// The collection blocks the driver plans for a device, found without a line:
// the driver is loaded with a stand-in serial channel that reports the link
// parameters and answers every request with zeros, and the requests it sends
// over one round are read back.

#include <string>
#include <vector>

#include "tools/devicefile/device_model.h"
#include "tools/plugin_library.h"

namespace fieldlink_tools {

struct PlannedBlock {
    int function = 0; // Modbus function code of the read
    int start = 0;    // first register or coil
    int quantity = 0;
    int request_bytes = 0;
    int reply_bytes = 0;
    double wire_seconds = 0.0; // request, reply and the two frame gaps
    std::vector<int> channels; // channels the driver stored from the reply
};

struct CollectionPlan {
    std::vector<PlannedBlock> blocks;
    double cycle_seconds = 0.0; // every block once
};

bool PlanCollection(const PluginLibrary& plugin, const DeviceModel& device,
                    const LinkSettings& link, CollectionPlan& plan, std::string& error);

// Time one character takes and the frame gap, for a link.
double CharacterSeconds(const LinkSettings& link);
double FrameGapSeconds(const LinkSettings& link);

} // namespace fieldlink_tools
