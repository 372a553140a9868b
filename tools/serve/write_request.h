#pragma once

// The body of POST /api/write, {"channel": NAME or NUMBER, "value": V},
// checked completely before it may reach the driver: sound JSON, a known
// channel, and a value the channel's type can hold.

#include <string>

#include "tools/devicefile/device_model.h"
#include "tools/devicefile/value_range.h"

namespace fieldlink_serve {

struct WriteRequest {
    int channel = -1;
    fieldlink_tools::ChannelValue value;
};

// 0 when the request may go to the driver; otherwise the HTTP status that
// refuses it (400 malformed or out of range, 404 unknown channel) and why.
int ReadWriteRequest(const std::string& body, const fieldlink_tools::DeviceModel& device,
                     WriteRequest& request, std::string& error);

} // namespace fieldlink_serve
