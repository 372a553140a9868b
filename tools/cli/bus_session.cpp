/*
 * Runs several devices in turn over one shared serial line and adds up what each cycle gave. Load
 * builds the device list and the plug-in, Connect opens the line and starts a driver session per
 * device on the same monitor, and Start chains the two. PlanCycles needs the link that Connect
 * settles, so it comes after. PollCycle then hands each device to PollDevice, where the offline
 * state kept in the device decides whether it is called and when its calls are cut short.
 */
#include "tools/cli/bus_session.h"

namespace fieldlink_cli {

namespace {

using Clock = fieldlink_tools::ChannelFreshness::Clock;

std::string NameOf(const std::string& file) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    // "site/pump.json" becomes "pump", while a bare ".json" keeps its name because dot must be
    // above 0.
    std::string name = file.substr(file.rfind('/') + 1);
    const size_t dot = name.rfind(".json");
    return dot != std::string::npos && dot > 0 && dot + 5 == name.size() ? name.substr(0, dot)
                                                                         : name;
}

// Two devices on one line must agree on the link and differ in the station.
bool Compatible(const BusDevice& a, const BusDevice& b) {
    // A file without a link fits any other, so links are compared only when both files give one.
    if (a.device.link && b.device.link) {
        const std::string difference =
            fieldlink_tools::LinkDifference(*a.device.link, *b.device.link);
        if (!difference.empty()) {
            Complain(a.file + " and " + b.file + " disagree on " + difference);
            return false;
        }
    }
    if (a.station() == b.station()) {
        Complain(a.file + " and " + b.file + " are both station " + std::to_string(a.station()));
        return false;
    }
    return true;
}

} // namespace

void AddOfflineOptions(CLI::App& command, OfflineRule& rule) {
    command
        .add_option("--offline-after", rule.after_calls,
                    "with several devices: calls in a row without a reply after which a "
                    "device is tried only every --retry-every cycles")
        ->capture_default_str()
        ->check(InRange(1, 1000000, "a number of calls"));
    command
        .add_option("--retry-every", rule.retry_every, "cycles between tries of an offline device")
        ->capture_default_str()
        ->check(InRange(1, 1000000, "a number of cycles"));
}

int BusSession::Load(const std::vector<std::string>& files, const SessionOptions& options) {
    options_ = options;
    // One override would give every device the same station, which Compatible would then refuse
    // with a less helpful message.
    if (files.size() > 1 && options.overrides.station) {
        Complain("--station names the station of a lone device; each device file names its own");
        return kExitUsage;
    }
    for (const auto& file : files) {
        auto added = std::make_unique<BusDevice>();
        added->file = file;
        added->name = NameOf(file);
        if (!LoadDevice(file, added->device, options.strict)) {
            return kExitUsage;
        }
        // Overrides go in before the comparison, so Compatible judges the station that will really
        // be used.
        ApplyOverrides(options.overrides, added->device);
        // Each new device is held against all those already accepted, so every pair is checked
        // once.
        for (const auto& other : devices) {
            if (!Compatible(*other, *added)) {
                return kExitUsage;
            }
            if (other->name == added->name) {
                // Only the later device takes its path: a/pump.json stays "pump" and b/pump.json
                // is shown as "b/pump.json".
                added->name = file; // two folders with a pump.json each
            }
        }
        added->freshness.Reset(added->device.channels.size());
        devices.push_back(std::move(added));
    }
    return OpenPlugin(options.plugin, plugin) ? kExitDone : kExitUsage;
}

int BusSession::Connect(const std::string& driver_name) {
    // the link the files name (they agree), or the options alone
    const fieldlink_tools::DeviceModel* with_link = &devices.front()->device;
    for (const auto& device : devices) {
        // The last device that has a link wins; which one does not matter, since Load refused
        // files that disagree.
        with_link = device->device.link ? &device->device : with_link;
    }
    if (!OpenSerial(options_.line, *with_link, line)) {
        return kExitUsage;
    }
    for (auto& device : devices) {
        std::string error;
        // The first driver that fails to start ends the loop, leaving the earlier sessions
        // started. With driver_name "run" the device "pump" is started as "run:pump".
        if (!device->session.Start(plugin, device->device, line.monitor.get(), error,
                                   driver_name + ":" + device->name)) {
            Complain(device->file + ": " + error);
            return kExitDriverFailed;
        }
    }
    return kExitDone;
}

int BusSession::Start(const std::vector<std::string>& files, const SessionOptions& options,
                      const std::string& driver_name) {
    const int status = Load(files, options);
    return status != kExitDone ? status : Connect(driver_name);
}

bool BusSession::PlanCycles(std::string& error) {
    for (auto& device : devices) {
        if (!device->session.PlanCycle(line.link, error)) {
            error = device->file + ": " + error;
            return false;
        }
    }
    return true;
}

DeviceCycle BusSession::PollDevice(BusDevice& device, const OfflineRule& rule, bool (*stop)()) {
    DeviceCycle result;
    // Comes before the turn check, so a skipped cycle still counts in the device's freshness.
    device.freshness.StartCycle();
    if (!device.TakesTurn(rule)) {
        result.tried = false;
        return result;
    }
    // Settled once before the loop, so a device that comes back on its single trial call gets its
    // full number of calls only from the next cycle.
    const size_t calls = device.CallsThisCycle(device.session.calls_per_cycle());
    const auto start = Clock::now();
    for (size_t call = 0; call < calls && (stop == nullptr || !stop()); ++call) {
        const int rc = device.session.Collect();
        // Observed after every call, failed or not, so freshness is stamped close to the call that
        // stored the values.
        device.freshness.Observe(device.session.database(), Clock::now());
        ++result.calls.calls;
        if (rc != 0) {
            ++result.calls.errors[rc];
        }
        const auto change = device.Called(rc, rule);
        // Sticky over the cycle: later calls that bring no change must not wipe out the news.
        result.came_back = result.came_back || change == BusDevice::Change::kCameBack;
        if (change == BusDevice::Change::kWentOffline) {
            result.went_offline = true;
            // The remaining calls are dropped, since each could cost the neighbours another
            // time-out. Going offline on call 3 of 8 leaves calls at 3.
            break;
        }
    }
    result.calls.milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return result;
}

BusCycle BusSession::PollCycle(const OfflineRule& rule, bool (*stop)()) {
    BusCycle cycle;
    const auto start = Clock::now();
    for (auto& device : devices) {
        // An entry is added for every device even after stop() turns true, so cycle.devices keeps
        // the same indexes as devices; the entry then just holds no calls.
        cycle.devices.push_back(PollDevice(*device, rule, stop));
        const auto& calls = cycle.devices.back().calls;
        cycle.all.calls += calls.calls;
        for (const auto& [code, count] : calls.errors) {
            cycle.all.errors[code] += count;
        }
    }
    // Measured around the whole loop rather than summed from the devices, so it includes the time
    // between them.
    cycle.all.milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return cycle;
}

std::string BusSession::OfflineText(const OfflineRule& rule) {
    return fieldlink_tools::OfflineText(rule);
}

std::string BusSession::SilenceText(const BusDevice& device) const {
    return "no reply from station " + std::to_string(device.station()) + " at " +
           fieldlink_tools::Describe(line.link);
}

} // namespace fieldlink_cli
