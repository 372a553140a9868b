#include "tools/cli/probe_link.h"

#include <thread>

#include "tools/cli/range_device.h"
#include "tools/probe/probe_outputs.h"

namespace fieldlink_cli {

namespace {

using fieldlink_probe::Answer;

// An exception reply with code e fails the call with 1007 + e.
constexpr int kFirstException =
    OrvaDrivers::kExchangeFailedBase - OrvaDrivers::ExchangeException(1);
constexpr int kLastException =
    OrvaDrivers::kExchangeFailedBase - OrvaDrivers::ExchangeException(255);

double MsBetween(ProbeLink::Clock::time_point from, ProbeLink::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

// Codes outside these cases keep the kind Answer starts with, and rc still tells which they were;
// 1009 gives exception 2.
Answer ProbeLink::AnswerOf(int rc) {
    Answer answer;
    answer.rc = rc;
    if (rc == 0) {
        answer.kind = Answer::kValues;
    } else if (rc == kNoReply) {
        answer.kind = Answer::kSilence;
    } else if (rc >= kFirstException && rc <= kLastException) {
        answer.kind = Answer::kException;
        answer.exception = rc - kFirstException + 1;
    }
    return answer;
}

ProbeLink::ProbeLink(const fieldlink_tools::PluginLibrary& plugin, OpenLine& line, int station)
    : plugin_(plugin), line_(line), station_(station) {
    // The monitor holds this pointer until the destructor takes it back, so the line has to
    // outlive the link.
    line_.monitor->SetFrameSink(this);
    quiet_since_ = Clock::now();
}

ProbeLink::~ProbeLink() {
    line_.monitor->SetFrameSink(nullptr);
}

void ProbeLink::Frame(char direction, const unsigned char*, int count, const char*) {
    const auto now = Clock::now();
    if (direction == '>') {
        // the pause as the line saw it: from the end of the last frame to this one's end
        last_pause_ms_ = MsBetween(quiet_since_, now);
        sent_at_ = now;
    } else if (count > 0) {
        // Empty frames do not count as a reply, though they restart the quiet time.
        replied_ = true;
        last_reply_ms_ = MsBetween(sent_at_, now);
    }
    quiet_since_ = now;
}

bool ProbeLink::Device(int table, int first, int count, int write_code,
                       fieldlink_tools::DeviceModel& device) {
    RangeRequest request;
    request.table = fieldlink_probe::InfoOf(table).option;
    request.ref = first;
    request.count = count;
    request.station = station_;
    request.timeout_ms = timeout_ms_;
    fieldlink_tools::Json file;
    if (!RangeDeviceJson(request, line_.link, file, error_)) {
        return false;
    }
    if (write_code > 0) {
        file["areas"][0]["write_code"] = write_code;
        file["property"]["register_multi_write"] = 1;
        // the driver tries a write again at once after a refusal: the try
        // must keep the station's rest too, or it goes unheard and the
        // silence hides the refusal
        file["property"]["reply_delay"] = fieldlink_probe::ReplyDelayFor(pause_ms_, line_.link);
    }
    return fieldlink_tools::ReadDeviceJson(file, device, error_);
}

void ProbeLink::WaitFor(double pause_ms) {
    // Counts from the last frame, so time already passed is taken off: of 50 ms with 30 gone, 20
    // are slept, and a moment already past returns at once.
    const auto until =
        quiet_since_ + std::chrono::microseconds(static_cast<long>(pause_ms * 1000.0));
    std::this_thread::sleep_until(until);
}

Answer ProbeLink::Once(int table, int first, int count, double pause_ms) {
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::HostSession session;
    if (!Device(table, first, count, 0, device) ||
        !session.Start(plugin_, device, line_.monitor.get(), error_, "probe")) {
        // The range could not be set up and Collect was not called, so -1 is no verdict on the
        // station.
        return AnswerOf(-1);
    }
    WaitFor(pause_ms);
    replied_ = false;
    Answer answer = AnswerOf(session.Collect());
    if (!replied_) {
        // Without this the time of an earlier reply would stay.
        last_reply_ms_ = -1;
    }
    if (answer.kind == Answer::kValues) {
        for (size_t i = 0; i < device.channels.size(); ++i) {
            const auto* slot = session.database().Channel(static_cast<int>(i));
            // A missing slot still gives a 0, so values stay in step with the channels; the mask
            // turns -1 into 65535.
            answer.values.push_back(
                static_cast<uint16_t>(slot != nullptr ? slot->integer & 0xFFFF : 0));
        }
    }
    return answer;
}

Answer ProbeLink::Read(int table, int first, int count) {
    Answer answer = Once(table, first, count, pause_ms_);
    // The second try waits longer: 20 ms becomes 90. Exceptions and other failures are not
    // repeated.
    if (answer.kind == Answer::kSilence) {
        // one lost reply is not the station's verdict
        answer = Once(table, first, count, pause_ms_ * 2 + 50);
    }
    return answer;
}

Answer ProbeLink::ReadAfter(int table, int first, double pause_ms) {
    // No second try here, since silence after the given pause is itself the result.
    return Once(table, first, 1, pause_ms);
}

// function becomes the area's write code and has to be above 0 for Device to set it. The result is
// the driver's code, or -1 when no session started.
int ProbeLink::WriteRegister(int address, int function, uint16_t value, std::string& error) {
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::HostSession session;
    if (!Device(fieldlink_probe::kHolding, address, 1, function, device) ||
        !session.Start(plugin_, device, line_.monitor.get(), error_, "probe")) {
        error = error_;
        return -1;
    }
    WaitFor(pause_ms_);
    return session.Write(0, std::to_string(value), error);
}

} // namespace fieldlink_cli
