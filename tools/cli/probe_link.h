#pragma once

// The probe's requests, each one read or write through the plug-in as the
// other commands make them: a device made on the fly for the registers or
// bits asked, one collection call (or one channel write), the answer and the
// reply's timing taken from the line.
//
//   ProbeLink link(plugin, line, station);
//   link.set_timeout_ms(500);
//   fieldlink_probe::Answer a = link.Read(fieldlink_probe::kHolding, 0, 125);

#include <chrono>
#include <string>

#include "tools/cli/cli_common.h"
#include "tools/probe/probe_types.h"

namespace fieldlink_cli {

class ProbeLink : private fieldlink_tools::LineMonitor::FrameSink {
public:
    using Clock = std::chrono::steady_clock;

    ProbeLink(const fieldlink_tools::PluginLibrary& plugin, OpenLine& line, int station);
    ~ProbeLink() override;
    ProbeLink(const ProbeLink&) = delete;
    ProbeLink& operator=(const ProbeLink&) = delete;

    void set_timeout_ms(int ms) { timeout_ms_ = ms; }
    int timeout_ms() const { return timeout_ms_; }
    // The rest kept after the line was last busy before the next request.
    void set_pause_ms(double ms) { pause_ms_ = ms; }
    double pause_ms() const { return pause_ms_; }

    // The answer a driver result stands for.
    static fieldlink_probe::Answer AnswerOf(int rc);

    // One read; a silence is asked once more before it counts.
    fieldlink_probe::Answer Read(int table, int first, int count);
    // One read, exactly `pause_ms` after the last reply; no second try.
    fieldlink_probe::Answer ReadAfter(int table, int first, double pause_ms);
    // Writes `value` to one holding register with function 6 or 16: the
    // driver's result (0 when taken). Each of the driver's tries keeps
    // `pause_ms` after the reply before.
    int WriteRegister(int address, int function, uint16_t value, std::string& error);

    // Request end to reply end of the last read answered, in ms; < 0 for none.
    double last_reply_ms() const { return last_reply_ms_; }
    // The pause before the last request went out, from the end of the frame
    // before it.
    double last_pause_ms() const { return last_pause_ms_; }
    long requests() const { return line_.monitor->requests(); }
    const std::string& error() const { return error_; }

private:
    void Frame(char direction, const unsigned char* bytes, int count, const char* note) override;
    bool Device(int table, int first, int count, int write_code,
                fieldlink_tools::DeviceModel& device);
    fieldlink_probe::Answer Once(int table, int first, int count, double pause_ms);
    void WaitFor(double pause_ms);

    const fieldlink_tools::PluginLibrary& plugin_;
    OpenLine& line_;
    int station_;
    int timeout_ms_ = 500;
    double pause_ms_ = 0;
    std::string error_;
    Clock::time_point sent_at_{};
    Clock::time_point quiet_since_{}; // when the line was last busy
    bool replied_ = false;
    double last_reply_ms_ = -1;
    double last_pause_ms_ = 0;
};

} // namespace fieldlink_cli
