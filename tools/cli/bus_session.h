#pragma once

// Several devices on one line, as a site's RS-485 bus has them: one driver
// per device file, all handed the same serial line and called in turn, as
// the host does. A device whose station stops answering is tried only now
// and then, so that it does not cost its neighbours a time-out every cycle.
//
//   BusSession bus;
//   if (int status = bus.Start(files, options, "run")) return status;
//   auto cycle = bus.PollCycle(Interrupted);

#include <memory>
#include <string>
#include <vector>

#include "tools/cli/cli_session.h"
#include "tools/offline_rule.h"

namespace fieldlink_cli {

// When a silent station is set aside, and how often it is tried then.
using OfflineRule = fieldlink_tools::OfflineRule;
void AddOfflineOptions(CLI::App& command, OfflineRule& rule);

// Its standing under the offline rule: offline, silent_calls, offline_cycles.
struct BusDevice : fieldlink_tools::OfflineState {
    std::string file;
    std::string name; // the file's name without folder and ".json"
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::HostSession session;
    fieldlink_tools::ChannelFreshness freshness;

    int station() const { return device.property.station; }
};

// What one device gave in a cycle.
struct DeviceCycle {
    fieldlink_tools::HostSession::Cycle calls;
    bool tried = true; // called at all this cycle
    bool went_offline = false;
    bool came_back = false;
};

struct BusCycle {
    std::vector<DeviceCycle> devices; // in the order of the files
    fieldlink_tools::HostSession::Cycle all;
};

class BusSession {
public:
    // The device files, with their warnings and the overrides, and the
    // plug-in. Files that disagree on the link, or name one station twice,
    // are refused (kExitUsage), naming both files.
    int Load(const std::vector<std::string>& files, const SessionOptions& options);
    // Opens the line and starts one driver per device on it.
    int Connect(const std::string& driver_name);
    int Start(const std::vector<std::string>& files, const SessionOptions& options,
              const std::string& driver_name);
    // Plans each device's cycle at the line's rate.
    bool PlanCycles(std::string& error);

    // One cycle over every device in turn; offline ones only every
    // rule.retry_every cycles, with one call. Stops early when stop() says so.
    BusCycle PollCycle(const OfflineRule& rule, bool (*stop)());
    // "offline, retrying every 10 cycles"
    static std::string OfflineText(const OfflineRule& rule);
    // "no reply from station 6 at 19200 8E1"
    std::string SilenceText(const BusDevice& device) const;

    // Declared in the order they are built; the drivers go first.
    fieldlink_tools::PluginLibrary plugin;
    OpenLine line;
    std::vector<std::unique_ptr<BusDevice>> devices;

private:
    DeviceCycle PollDevice(BusDevice& device, const OfflineRule& rule, bool (*stop)());

    SessionOptions options_;
};

} // namespace fieldlink_cli

namespace fieldlink_cli {

// `fieldlink run` over several devices: every line, row, CSV column and JSON
// object names its device.
struct BusRunOptions {
    int cycles = 0;
    int interval_ms = 1000;
    bool json = false;
    bool csv = false;
    OfflineRule offline;
};
int RunBus(BusSession& bus, const BusRunOptions& options);

} // namespace fieldlink_cli
