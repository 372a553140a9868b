#pragma once

// The fixed parts of what the page shows: the channel catalog and the plan.

#include "tools/collection_plan.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_serve {

// Per channel: number, name, type, area, address, access, value type and
// whether a write can succeed at all.
fieldlink_tools::Json ChannelCatalog(const fieldlink_tools::DeviceModel& device);

// The planned blocks grouped by area, in the plan's order, with the link.
fieldlink_tools::Json PlanJson(const fieldlink_tools::DeviceModel& device,
                               const fieldlink_tools::CollectionPlan& plan,
                               const fieldlink_tools::LinkSettings& link);

} // namespace fieldlink_serve
