/*
 * Takes one plug-in driver through its life over an in-memory database: set up, polled, written to
 * and torn down. Start must succeed before Collect, PollCycle or Write, which use the driver
 * without testing for it, and PlanCycle needs the plug-in and device that Start stores. PlanCycle
 * sets how many calls make a cycle, and PollCycle makes them and counts the result codes. The
 * session keeps only a pointer to the plug-in, which must stay loaded until Stop has run.
 */
#include "tools/host_session.h"

#include "tools/collection_plan.h"
#include "tools/result_descriptions.h"

namespace fieldlink_tools {

HostSession::~HostSession() {
    Stop();
}

bool HostSession::Start(const PluginLibrary& plugin, const DeviceModel& device,
                        ICommunication* line, std::string& error, const std::string& device_name) {
    // An earlier driver has to go back to the plug-in that made it, so this comes before plugin_
    // is replaced.
    Stop();
    plugin_ = &plugin;
    device_ = device;
    blob_ = WriteDeviceBlob(device_);
    database_->Clear();
    for (size_t i = 0; i < device_.channels.size(); ++i) {
        // A channel without a note is kept as an int.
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
        // The driver already exists here, so Stop cleans it up and destroys it, and running()
        // turns false again.
        Stop();
        return false;
    }
    driver_->UpdataCommunication(line);
    references_.assign(device_.channels.size(), 1);
    driver_->ChannelRefChange(references_.data(), static_cast<int>(references_.size()));
    return true;
}

void HostSession::Stop() {
    // Clearing the pointer makes a repeated Stop do nothing, as when the destructor follows an
    // explicit call.
    if (driver_ != nullptr) {
        driver_->CleanupDevice();
        plugin_->Destroy(driver_);
        driver_ = nullptr;
    }
}

int HostSession::Collect() {
    return driver_->CollectDevData(references_.data(), static_cast<int>(references_.size()));
}

// Only nonzero codes are counted in errors. With 3 calls, 3 entries under kNoReply make the cycle
// silent and 2 do not; a cycle without calls is not silent.
bool HostSession::Cycle::AllSilent() const {
    const auto silent = errors.find(kNoReply);
    return calls > 0 && silent != errors.end() && silent->second == calls;
}

bool HostSession::Cycle::AllLineFailed() const {
    const auto failed = errors.find(kLineFailed);
    return calls > 0 && failed != errors.end() && failed->second == calls;
}

bool HostSession::PlanCycle(const LinkSettings& link, std::string& error) {
    CollectionPlan plan;
    if (!PlanCollection(*plugin_, device_, link, plan, error)) {
        return false;
    }
    // An empty plan still counts as one call, so a cycle asks the driver at least once unless it
    // is stopped.
    calls_per_cycle_ = plan.blocks.empty() ? 1 : plan.blocks.size();
    return true;
}

HostSession::Cycle HostSession::PollCycle(ChannelFreshness& freshness, bool (*stop)()) {
    Cycle cycle;
    freshness.StartCycle();
    const auto start = ChannelFreshness::Clock::now();
    // stop is asked before the first call too, so a cycle may end with no calls at all.
    for (size_t call = 0; call < calls_per_cycle_ && (stop == nullptr || !stop()); ++call) {
        const int rc = Collect();
        freshness.Observe(*database_, ChannelFreshness::Clock::now());
        ++cycle.calls;
        if (rc != 0) {
            ++cycle.errors[rc];
        }
    }
    cycle.milliseconds =
        std::chrono::duration<double, std::milli>(ChannelFreshness::Clock::now() - start).count();
    return cycle;
}

int HostSession::Write(int channel, const std::string& value, std::string& error) {
    ChannelValue parsed;
    if (!ReadChannelValue(device_, channel, value, parsed, error)) {
        return -1;
    }
    return Write(channel, parsed);
}

int HostSession::Write(int channel, const ChannelValue& value) {
    switch (value.type) {
    case DT_TEXT: {
        // WriteChannel gets a pointer it could write through, so it is handed a local copy and the
        // caller's value stays as it was. For an empty text, &text[0] is the terminator.
        std::string text = value.text;
        return driver_->WriteChannel(channel, DT_TEXT, &text[0]);
    }
    case DT_DOUBLE: {
        double number = value.number;
        return driver_->WriteChannel(channel, DT_DOUBLE, &number);
    }
    default: {
        int integer = value.integer;
        return driver_->WriteChannel(channel, DT_INT, &integer);
    }
    }
}

} // namespace fieldlink_tools
