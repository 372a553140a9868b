#include "tools/serve/write_request.h"

#include <cstdio>

#include "tools/devicefile/device_file.h"

namespace fieldlink_serve {

namespace {

// The value as `fieldlink write` would take it on its command line.
bool ValueText(const nlohmann::json& value, std::string& text) {
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_boolean()) {
        text = value.get<bool>() ? "true" : "false";
    } else if (value.is_number_integer()) {
        text = value.dump();
    } else if (value.is_number_float()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.get<double>());
        text = buffer;
    } else {
        return false;
    }
    return true;
}

} // namespace

int ReadWriteRequest(const std::string& body, const fieldlink_tools::DeviceModel& device,
                     WriteRequest& request, std::string& error) {
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the body is not a JSON object";
        return 400;
    }
    const auto channel = json.find("channel");
    const auto value = json.find("value");
    if (channel == json.end() || value == json.end()) {
        error = "the body needs \"channel\" and \"value\"";
        return 400;
    }
    // a number is an index and a text a name, each only that: a write
    // meant for one channel must never land on another
    std::string name;
    if (channel->is_string()) {
        name = channel->get<std::string>();
        request.channel = fieldlink_tools::FindChannelByName(device, name);
    } else if (channel->is_number_integer()) {
        name = "#" + channel->dump();
        request.channel = fieldlink_tools::ChannelAtIndex(device, channel->get<int64_t>());
    } else {
        error = "\"channel\" is a name (a text) or a channel number";
        return 400;
    }
    if (request.channel < 0) {
        error = channel->is_string() ? "no channel named " + channel->dump()
                                     : "no channel number " + channel->dump();
        return 404;
    }
    // answers name the channel as people know it, however the request named it
    const std::string& known = device.notes[static_cast<size_t>(request.channel)].name;
    const std::string label = known.empty() ? name : known;
    const std::string refusal = fieldlink_tools::WriteRefusal(device, request.channel);
    if (!refusal.empty()) {
        error = label + " " + refusal;
        return 403;
    }
    std::string text;
    if (!ValueText(*value, text)) {
        error = "\"value\" is a number, a text or true/false";
        return 400;
    }
    if (!fieldlink_tools::ReadChannelValue(device, request.channel, text, request.value, error)) {
        error = label + ": " + error;
        return 400;
    }
    return 0;
}

} // namespace fieldlink_serve
