#pragma once

// The values a channel can take, checked before a write goes on the line: a
// value the channel's data type cannot hold would otherwise be cut to its low
// bits and reported done.
//
//   fieldlink_tools::ChannelValue value;
//   std::string error;
//   if (!fieldlink_tools::ReadChannelValue(device, channel, "70000", value, error)) {
//       // error: "70000 is outside 0..65535 (WUB)"
//   }

#include <string>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

// A value as WriteChannel takes it: an int, a double or a text, by `type`.
struct ChannelValue {
    DATATYPE type = DT_INT;
    int integer = 0;
    double number = 0.0;
    std::string text;
};

// Reads a value text by the channel's value type (whole numbers in decimal or
// 0x..., on/off and true/false for bits only, numbers, texts as they are) and
// checks it against the channel's data type: integer ranges, BCD digits, a
// finite float, a text without NUL bytes that fits in the device's encoding. False with the
// reason, without the channel's name.
bool ReadChannelValue(const DeviceModel& device, int channel, const std::string& text,
                      ChannelValue& value, std::string& error);

// Why no write to the channel can succeed, known before anything is sent:
// "is read only (access ro)", "is read only (area IR has no write function)";
// empty when the channel takes writes.
std::string WriteRefusal(const DeviceModel& device, int channel);

// Empty when a number fits a data type code, otherwise why not.
std::string CheckNumber(int code, double number);

} // namespace fieldlink_tools
