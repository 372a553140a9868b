#include "tools/host_session.h"

#include <cerrno>
#include <cstdlib>

#include "tools/result_codes.h"

namespace fieldlink_tools {

HostSession::~HostSession() {
    Stop();
}

bool HostSession::Start(const PluginLibrary& plugin, const DeviceModel& device,
                        ICommunication* line, std::string& error, const std::string& device_name) {
    Stop();
    plugin_ = &plugin;
    device_ = device;
    blob_ = WriteDeviceBlob(device_);
    database_->Clear();
    for (size_t i = 0; i < device_.channels.size(); ++i) {
        const DATATYPE type = i < device_.notes.size() ? device_.notes[i].value_type : DT_INT;
        database_->ConfigureChannel(static_cast<int>(i), type);
    }
    driver_ = plugin.Create(device_name.c_str(), database_.get());
    if (driver_ == nullptr) {
        error = "CreateDeviceCtrl gave no driver";
        return false;
    }
    plugin.InterfaceVersion(1, driver_);
    const int init = driver_->InitDevice(blob_.data(), static_cast<int>(blob_.size()));
    if (init != 0) {
        error = "InitDevice answered " + DescribeResult(init);
        Stop();
        return false;
    }
    driver_->UpdataCommunication(line);
    references_.assign(device_.channels.size(), 1);
    driver_->ChannelRefChange(references_.data(), static_cast<int>(references_.size()));
    return true;
}

void HostSession::Stop() {
    if (driver_ != nullptr) {
        driver_->CleanupDevice();
        plugin_->Destroy(driver_);
        driver_ = nullptr;
    }
}

int HostSession::Collect() {
    return driver_->CollectDevData(references_.data(), static_cast<int>(references_.size()));
}

int HostSession::Write(int channel, const std::string& value, std::string& error) {
    if (channel < 0 || static_cast<size_t>(channel) >= device_.channels.size()) {
        error = "no channel " + std::to_string(channel);
        return -1;
    }
    const DATATYPE type = device_.notes[static_cast<size_t>(channel)].value_type;
    if (type == DT_TEXT) {
        std::string text = value;
        return driver_->WriteChannel(channel, DT_TEXT, &text[0]);
    }
    char* end = nullptr;
    errno = 0;
    if (type == DT_DOUBLE) {
        double number = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || errno != 0) {
            error = "\"" + value + "\" is not a number";
            return -1;
        }
        return driver_->WriteChannel(channel, DT_DOUBLE, &number);
    }
    if (value == "on" || value == "true" || value == "off" || value == "false") {
        int bit = value == "on" || value == "true" ? 1 : 0;
        return driver_->WriteChannel(channel, DT_INT, &bit);
    }
    const long long parsed = std::strtoll(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || errno != 0 || parsed < -2147483648LL ||
        parsed > 2147483647LL) {
        error = "\"" + value + "\" is not a whole number of 32 bits";
        return -1;
    }
    int integer = static_cast<int>(parsed);
    return driver_->WriteChannel(channel, DT_INT, &integer);
}

} // namespace fieldlink_tools
