/*
 * Calls one driver per device in turn over a single serial line until the time is up, and logs a
 * record of each call. The sessions talk through a LineMonitor, which reports frames to
 * FrameTimes; that counts the requests sent and adds times to the record it follows. Workload
 * chooses what a call does and fills in the rest of that same record, which RunDriverLoop owns and
 * which is reset in place, never replaced. LineLoss says when the line goes away, and the loop
 * brings it back. Process figures are taken once the run has settled and again at the end.
 */
#include "tools/soak/driver_loop.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tools/devicefile/type_names.h"
#include "tools/host_session.h"
#include "tools/plugin_library.h"
#include "tools/serial/line_monitor.h"
#include "tools/serial/serial_line.h"
#include "tools/sim/station_sim.h"
#include "tools/soak/call_log.h"

namespace fieldlink_soak {

namespace {

using Clock = std::chrono::steady_clock;

// One call in this many writes a channel, one more runs a script command.
constexpr long kMixEvery = 20;
// Remainders of a device's own call count divided by kMixEvery: calls 7, 27, 47 write and 13, 33,
// 53 run a script. The two have to differ and stay below kMixEvery, or one of them never comes up.
constexpr long kWriteAt = 7;
constexpr long kScriptAt = 13;
constexpr int kScriptReadAddress = 5;
constexpr int kScriptWriteAddress = 1100;
constexpr const char* kScriptVariable = "soak_read";
// Room reserved ahead, not a limit: a call with more frames makes the vectors grow.
constexpr size_t kFramesACall = 64;

// Settled: after this share of the run, and at least this long.
constexpr double kSettleShare = 0.1;
constexpr double kSettleSecondsAtLeast = 5.0;

// Any type but DT_DOUBLE is taken from the integer field, so Collect sorts out text slots before
// it asks.
double SlotValue(const testbed::MemoryRtdb::Slot& slot) {
    return slot.type == DT_DOUBLE ? slot.number : static_cast<double>(slot.integer);
}

// When each frame passed the master, for the call log, and the requests
// that went out: numbered as the station numbers them, so a send that
// failed on a lost line does not count.
class FrameTimes : public fieldlink_tools::LineMonitor::FrameSink {
public:
    // Counting comes before the test for a record, so requests sent while no record is followed,
    // such as during a session's start, still move the numbering on. A receive keeps its byte
    // count unless its note contains "error", which turns it into -1.
    void Frame(char direction, const unsigned char* /*bytes*/, int count,
               const char* note) override {
        if (direction == '>' && note == nullptr) {
            ++sent_;
        }
        if (record_ == nullptr) {
            return;
        }
        const double now = fieldlink_sim::MonotonicMs();
        if (direction == '>') {
            if (note == nullptr) {
                record_->sent_ms.push_back(now);
            }
        } else {
            const bool failed = note != nullptr && std::strstr(note, "error") != nullptr;
            record_->received.emplace_back(now, failed ? -1 : count);
        }
    }
    // Only the address is kept, so the record can be reset between calls without following it
    // again.
    void Follow(CallRecord* record) { record_ = record; }
    long sent() const { return sent_; }

private:
    CallRecord* record_ = nullptr;
    long sent_ = 0;
};

// When the soak takes the line away and for how long, drawn from the seed.
class LineLoss {
public:
    // The draw uses every_s_ and random_, which are declared, and so initialised, before next_.
    // The same seed gives the same sequence of draws, but the moments still shift with when Take
    // is called.
    LineLoss(const LoopSettings& settings, Clock::time_point start)
        : every_s_(settings.line_loss_every_s), random_(settings.seed) {
        next_ = Draw(start);
    }
    // The test for a positive interval is needed: without losses next_ is simply the start and
    // would be due at once.
    bool Due(Clock::time_point now) const { return every_s_ > 0.0 && now >= next_; }
    // The time the line stays away from now; the next loss is drawn.
    Clock::duration Take(Clock::time_point now) {
        // The length is drawn before the next gap; swapping the two would change the run that a
        // seed gives. Counting the gap from the end of the absence keeps the next loss from
        // falling due inside this one.
        const auto away = Seconds(std::uniform_real_distribution<double>(0.5, 2.0)(random_));
        next_ = Draw(now + away);
        return away;
    }

private:
    // The clock counts in whole ticks, so fractional seconds need an explicit cast, which cuts off
    // the remainder.
    static Clock::duration Seconds(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }
    Clock::time_point Draw(Clock::time_point from) {
        // The rate is one over the mean: with 60 s between losses the gaps average 60 s but may be
        // much shorter or longer. An interval of 0 never reaches the division.
        return every_s_ > 0.0
                   ? from + Seconds(std::exponential_distribution<double>(1.0 / every_s_)(random_))
                   : from;
    }

    double every_s_;
    std::mt19937_64 random_;
    Clock::time_point next_;
};

// Drives one device through its session. It keeps references to the session and to the FrameTimes
// shared by all devices, so the request numbers it records count across the whole line, and both
// objects have to outlive it.
class Workload {
public:
    Workload(fieldlink_tools::HostSession& session, const FrameTimes& times)
        : session_(session), times_(times) {
        const auto& device = session.device();
        for (size_t i = 0; i < device.channels.size(); ++i) {
            // Indices of the channels that Write may choose from. If there are none, Call does a
            // collection where a write would have been due.
            if (device.channels[i].access == OrvaDrivers::kAccessWriteOnly) {
                writable_.push_back(static_cast<int>(i));
            }
        }
        stores_.assign(device.channels.size(), 0);
        session.database().CreateInt(kScriptVariable);
    }

    // One call; the mix follows the device's own count of calls, so that
    // every device of a line gets writes and script commands.
    void Call(long call, int device, CallRecord& record) {
        // With the line's count instead, two devices would get odd and even numbers, and as 7 and
        // 13 are both odd, the second device would never write or run a script.
        const long own = ++own_calls_;
        // Has to come before the driver is called, because FrameTimes appends to this record
        // during the call. The vectors are reserved before the start time is taken, which keeps
        // that work out of the measured time.
        record = CallRecord{};
        record.sent_ms.reserve(kFramesACall);
        record.received.reserve(kFramesACall);
        record.call = call;
        record.device = device;
        // Read here and again after the call: 41 before and 44 after means requests 42 to 44, and
        // equal numbers mean that nothing went out.
        record.first = times_.sent();
        record.start_ms = fieldlink_sim::MonotonicMs();
        const long mix = own % kMixEvery;
        if (mix == kWriteAt && !writable_.empty()) {
            Write(own, record);
        } else if (mix == kScriptAt) {
            Script(own, record);
        } else {
            Collect(record);
        }
        record.last = times_.sent();
    }

private:
    // Compares store counters from before and after the call instead of values, so a channel
    // stored again with an unchanged value is still logged. A channel without a slot beforehand
    // counts as 0 stores.
    void Collect(CallRecord& record) {
        auto& database = session_.database();
        for (size_t i = 0; i < stores_.size(); ++i) {
            const auto* slot = database.Channel(static_cast<int>(i));
            stores_[i] = slot != nullptr ? slot->stores : 0;
        }
        record.kind = CallKind::kCollect;
        record.rc = session_.Collect();
        for (size_t i = 0; i < stores_.size(); ++i) {
            const auto* slot = database.Channel(static_cast<int>(i));
            if (slot == nullptr || slot->stores == stores_[i]) {
                continue;
            }
            if (slot->type == DT_TEXT) {
                // the text as far as its first zero byte
                record.texts.emplace_back(static_cast<int>(i), slot->text.c_str());
            } else {
                record.stored.emplace_back(static_cast<int>(i), SlotValue(*slot));
            }
        }
    }

    void Write(long call, CallRecord& record) {
        // Moves on one channel per write: calls 7, 27 and 47 take entries 0, 1 and 2, and with
        // three channels call 67 starts again at 0.
        const int channel = writable_[static_cast<size_t>(call / kMixEvery) % writable_.size()];
        const auto& notes = session_.device().notes[static_cast<size_t>(channel)];
        const int type = session_.device().channels[static_cast<size_t>(channel)].data_type;
        // values that differ from call to call and fill the type
        const uint32_t spread = static_cast<uint32_t>(call) * 2654435761u;
        double value = 0.0;
        if (fieldlink_tools::TypeName(type) == "BIT") {
            value = static_cast<double>(call / kMixEvery % 2);
        } else if (notes.value_type == DT_DOUBLE) {
            value = static_cast<double>(spread);
        } else {
            value = static_cast<double>(spread & 0xFFFFu);
        }
        record.kind = CallKind::kWrite;
        record.channel = channel;
        record.value = value;
        std::string error;
        char text[32];
        // The values are whole numbers of at most 4294967295, so the text is exact and equals the
        // value in the record.
        std::snprintf(text, sizeof text, "%.0f", value);
        record.rc = session_.Write(channel, text, error);
    }

    void Script(long call, CallRecord& record) {
        record.kind = CallKind::kScript;
        // Reads and writes alternate: call 13 reads, 33 writes, 53 reads. Call 33 gives 33 * 40503
        // = 1336599, of which the low 16 bits are kept, so the command ends in WUB=25879.
        record.script_write = call / kMixEvery % 2 == 1;
        char command[64];
        if (record.script_write) {
            record.address = kScriptWriteAddress;
            record.value = static_cast<double>((static_cast<uint32_t>(call) * 40503u) & 0xFFFFu);
            std::snprintf(command, sizeof command, "write(HR,%d,WUB=%.0f)", record.address,
                          record.value);
        } else {
            record.address = kScriptReadAddress;
            std::snprintf(command, sizeof command, "read(HR,%d,WUB=%s)", record.address,
                          kScriptVariable);
        }
        record.command = command;
        const auto* variable = session_.database().Variable(kScriptVariable);
        // The counter tells a fresh read from a value that an earlier command left in the
        // variable.
        const int before = variable != nullptr ? variable->stores : 0;
        record.rc = session_.driver().DevIOCtrl(command);
        variable = session_.database().Variable(kScriptVariable);
        if (!record.script_write && variable != nullptr && variable->stores != before) {
            record.read_stored = true;
            record.read_value = SlotValue(*variable);
        }
    }

    fieldlink_tools::HostSession& session_;
    const FrameTimes& times_;
    std::vector<int> writable_;
    // Working space for Collect with one entry per channel, kept here so that collections do not
    // allocate it anew.
    std::vector<int> stores_;
    long own_calls_ = 0;
};

} // namespace

ProcessFigures MeasureProcess() {
    ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    // This file stays open while the descriptors are counted below, so it adds one to both the
    // start and the end figure and drops out of their difference.
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of the label; strtol passes over the blanks and stops at
            // the unit.
            figures.rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        ++figures.fds;
    }
    --figures.fds; // the listing's own
    return figures;
}

bool RunDriverLoop(const std::vector<fieldlink_tools::DeviceModel>& devices,
                   const LoopSettings& settings, SoakLine& line, std::FILE* calls,
                   LoopResult& result, std::string& error) {
    // Locals are destroyed in reverse order: the workloads go first, then the sessions they refer
    // to, and the monitor and the plug-in after them.
    fieldlink_tools::PluginLibrary plugin;
    if (!plugin.Open(fieldlink_tools::PluginLibrary::DefaultPath(), error)) {
        return false;
    }
    fieldlink_tools::LineMonitor monitor(line.master());
    FrameTimes times;
    // Set before any session starts, so that requests sent during the start are counted too.
    monitor.SetFrameSink(&times);
    // one driver per device on the one line, called in turn, as the host does
    std::vector<std::unique_ptr<fieldlink_tools::HostSession>> sessions;
    std::vector<std::unique_ptr<Workload>> workloads;
    for (size_t k = 0; k < devices.size(); ++k) {
        // Held by pointer so that a session's address stays the same when the vector grows, as its
        // workload refers to it.
        sessions.push_back(std::make_unique<fieldlink_tools::HostSession>());
        if (!sessions.back()->Start(plugin, devices[k], &monitor, error,
                                    "soak-" + std::to_string(k + 1))) {
            return false;
        }
        workloads.push_back(std::make_unique<Workload>(*sessions.back(), times));
    }
    const auto start = Clock::now();
    // A run of 600 s settles after 60 s, one of 20 s after the minimum of 5 s.
    const auto settled =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    std::max(settings.seconds * kSettleShare, kSettleSecondsAtLeast)));
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(settings.seconds));
    // the first reading sets up what reading takes, which the start must not see
    MeasureProcess();
    bool measured = false;
    CallRecord record;
    times.Follow(&record);
    LineLoss loss(settings, start);
    Clock::time_point back{};
    for (long call = 1; Clock::now() < end; ++call) {
        const auto now = Clock::now();
        if (loss.Due(now)) {
            line.Lose();
            back = now + loss.Take(now);
            ++result.line_losses;
        }
        const bool lost = line.master().lost();
        // Calls count from 1, so with three devices calls 1 to 4 go to devices 0, 1, 2 and 0.
        // There has to be at least one device for the division.
        const auto device = static_cast<size_t>(call - 1) % workloads.size();
        workloads[device]->Call(call, static_cast<int>(device), record);
        // Set after the call, as Call resets the record, but from the state seen before it.
        record.line_lost = lost;
        if (lost) {
            // one call to each driver while the line is away; the host then
            // waits for the line instead of polling
            if (device + 1 == workloads.size()) {
                // Returns at once if the calls took longer than the absence that was drawn.
                std::this_thread::sleep_until(back);
                if (!line.Restore(error)) {
                    return false;
                }
            }
        }
        WriteCall(calls, record);
        result.calls = call;
        if (!measured && Clock::now() >= settled && !line.master().lost()) {
            std::fflush(calls);
            result.start = MeasureProcess();
            measured = true;
        }
    }
    // The end figure is taken with the line back in place, matching the start figure, which is not
    // taken while the line is away.
    if (line.master().lost() && !line.Restore(error)) {
        return false;
    }
    std::fflush(calls);
    result.end = MeasureProcess();
    // A run of 4 s ends before it settles; using the end figure twice then shows no growth instead
    // of growth from zero.
    if (!measured) {
        result.start = result.end;
    }
    return true;
}

} // namespace fieldlink_soak
