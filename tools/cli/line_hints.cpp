/*
 * Turns the counters of the serial line and its monitor into advice on the --echo and --frame-gap
 * options once calls have failed. After compares the counters with what earlier calls left in the
 * members and returns the new hints, and Tell prints them. RestCame may wait on the line itself
 * when the counters alone do not show a pause inside a reply.
 */
#include "tools/cli/line_hints.h"

#include <chrono>
#include <cmath>
#include <poll.h>

#include "records/result_codes.h"

namespace fieldlink_cli {

namespace {

constexpr int kWrongLength = OrvaDrivers::kExchangeFailedBase - OrvaDrivers::kExchangeWrongLength;

// How long the rest of a reply that broke off is waited for.
constexpr int kRestWaitMs = 500;

// A frame gap comfortably above a pause, in whole tens of ms.
int GapAbove(double pause_ms) {
    // A pause of 42 ms gives 63, rounded up to 70; 40 ms gives exactly 60.
    return static_cast<int>(std::ceil(pause_ms * 1.5 / 10.0)) * 10;
}

} // namespace

std::vector<std::string> LineHints::After(const OpenLine& line, const std::map<int, int>& errors) {
    std::vector<std::string> hints;
    const fieldlink_tools::SerialLine& serial = line.serial;
    // The echo state is brought up to date before the early return, so faults and echoes from
    // calls without errors are remembered too.
    const bool new_echo_fault = serial.echo_faults() > echo_faults_seen_;
    echo_faults_seen_ = serial.echo_faults();
    const bool echo_came_before = echo_came_;
    echo_came_ = echo_came_ || serial.echoes() > 0;
    if (errors.empty() || !line.monitor) {
        return hints;
    }
    const fieldlink_tools::LineMonitor& monitor = *line.monitor;
    if (!serial.echo() && !echo_told_ && monitor.echoes() > 0) {
        echo_told_ = true;
        hints.push_back("the adapter echoes what is sent: add --echo");
    }
    const std::string& fault = serial.echo_fault();
    const bool none = fault.rfind("no echo", 0) == 0;
    // an adapter that echoed before still does: that line heard nothing
    if (serial.echo() && !echo_fault_told_ && new_echo_fault && !(none && echo_came_before)) {
        echo_fault_told_ = true;
        hints.push_back(none ? fault + ": this adapter does not echo what is sent: drop --echo"
                             : fault + ": a collision (another sender on the line), or an adapter "
                                       "that does not echo (then drop --echo)");
    }
    double pause = monitor.longest_break_ms();
    // RestCame comes last because it can block for kRestWaitMs and overwrites pause; a frame
    // already counted as broken makes it unnecessary.
    if (!frame_gap_told_ && errors.count(kWrongLength) > 0 &&
        (monitor.broken_frames() > 0 || RestCame(line, pause))) {
        frame_gap_told_ = true;
        hints.push_back("replies break off (" + std::to_string(kWrongLength) +
                        ") and their rest comes after a pause of up to about " +
                        std::to_string(static_cast<int>(std::lround(pause))) +
                        " ms: the station pauses inside its frames longer than the frame gap (" +
                        std::to_string(serial.minimum_gap_ms()) +
                        " ms); raise --frame-gap above that pause, e.g. --frame-gap " +
                        std::to_string(GapAbove(pause)));
    }
    return hints;
}

bool LineHints::RestCame(const OpenLine& line, double& pause_ms) {
    if (rest_asked_ || !line.monitor->ended_short() || line.serial.fd() < 0) {
        return false;
    }
    // Set past the tests above, so a call that had nothing to wait for does not use up the one
    // try.
    rest_asked_ = true;
    struct pollfd entry {};
    entry.fd = line.serial.fd();
    entry.events = POLLIN;
    // Zero is a timeout and a negative result an error; poll reads nothing, so the bytes stay in
    // the port.
    if (poll(&entry, 1, kRestWaitMs) <= 0 || (entry.revents & POLLIN) == 0) {
        return false;
    }
    // the receive ended one frame gap after the last byte it took
    const auto waited = std::chrono::steady_clock::now() - line.monitor->last_receive_at();
    // With a 20 ms gap and 35 ms since the receive ended, the pause was about 55 ms.
    pause_ms =
        line.serial.minimum_gap_ms() + std::chrono::duration<double, std::milli>(waited).count();
    return true;
}

void LineHints::Tell(const OpenLine& line, const std::map<int, int>& errors) {
    for (const auto& hint : After(line, errors)) {
        Complain(hint);
    }
}

} // namespace fieldlink_cli
