#pragma once

// One driver driven the way the host drives it: created through the plug-in's
// factory over an in-memory database, configured with a device's blob, given
// a serial channel and told that every channel is referenced.
//
//   fieldlink_tools::HostSession session;
//   if (!session.Start(plugin, device, &line, error)) ...
//   int rc = session.Collect();           // one polling call
//   session.database().Channel(3)->integer;

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/result_codes.h"
#include "testbed/memory_rtdb.h"
#include "tools/channel_freshness.h"
#include "tools/devicefile/device_model.h"
#include "tools/devicefile/value_range.h"
#include "tools/plugin_library.h"

namespace fieldlink_tools {

class HostSession {
public:
    // What a driver call answers when the station stayed silent.
    static constexpr int kNoReply =
        OrvaDrivers::kExchangeFailedBase - OrvaDrivers::kExchangeNoReply;
    // What a driver call answers when sending or receiving failed.
    static constexpr int kLineFailed =
        OrvaDrivers::kExchangeFailedBase - OrvaDrivers::kExchangeLineFailed;

    HostSession() = default;
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Create, GetInterfaceVersion(1), InitDevice, UpdataCommunication,
    // ChannelRefChange (all referenced). False with the reason when a step fails.
    bool Start(const PluginLibrary& plugin, const DeviceModel& device, ICommunication* line,
               std::string& error, const std::string& device_name = "device");
    // Before Start: the database the driver stores into, one that watches its
    // stores for instance.
    void UseDatabase(std::unique_ptr<testbed::MemoryRtdb> database) {
        database_ = std::move(database);
    }
    // Destroys the driver (CleanupDevice, DestroyDeviceCtrl); Start may follow.
    void Stop();

    bool running() const { return driver_ != nullptr; }
    IDeviceCtrl& driver() { return *driver_; }
    testbed::MemoryRtdb& database() { return *database_; }
    const testbed::MemoryRtdb& database() const { return *database_; }
    const DeviceModel& device() const { return device_; }
    const std::vector<int>& references() const { return references_; }

    // One CollectDevData with every channel referenced.
    int Collect();

    // What one polling cycle gave.
    struct Cycle {
        int calls = 0;
        std::map<int, int> errors; // result code -> calls
        double milliseconds = 0.0;
        bool line_down = false; // no call made: the line is away
        // every call of the cycle went unanswered (1004)
        bool AllSilent() const;
        // every call of the cycle failed on the line (1006)
        bool AllLineFailed() const;
    };
    // One call reads one block, so a cycle is one call per block the driver
    // plans at this link's rate; false with the reason when planning fails.
    bool PlanCycle(const LinkSettings& link, std::string& error);
    size_t calls_per_cycle() const { return calls_per_cycle_; }
    // A cycle: one Collect per planned block, each followed by a look at
    // which channels it read; stops early when stop() turns true.
    Cycle PollCycle(ChannelFreshness& freshness, bool (*stop)() = nullptr);
    // WriteChannel with the value as its text says, by the channel's value
    // type; -1 with the reason, and nothing sent, for a value the channel
    // cannot hold (see value_range.h).
    int Write(int channel, const std::string& value, std::string& error);
    int Write(int channel, const ChannelValue& value);

private:
    const PluginLibrary* plugin_ = nullptr;
    IDeviceCtrl* driver_ = nullptr;
    std::unique_ptr<testbed::MemoryRtdb> database_ = std::make_unique<testbed::MemoryRtdb>();
    DeviceModel device_;
    Bytes blob_;
    std::vector<int> references_;
    size_t calls_per_cycle_ = 1;
};

} // namespace fieldlink_tools
