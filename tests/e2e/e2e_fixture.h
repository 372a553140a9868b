#pragma once

// End-to-end set-up: a virtual serial line made by socat, the libmodbus station
// simulator on one end (in a thread of this process, so that tests can look
// into its tables), and the driver plug-in, loaded with dlopen, on the other
// end behind the tools' serial line. Every test gets a fresh line; TearDown
// stops the simulator and kills socat whatever happened in the test.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "tools/devicefile/device_file.h"
#include "tools/host_session.h"
#include "tools/plugin_library.h"
#include "tools/serial/line_monitor.h"
#include "tools/serial/serial_line.h"
#include "tools/serial/virtual_line.h"
#include "tools/sim/register_values.h"
#include "tools/sim/station_sim.h"

namespace fieldlink_e2e {

using fieldlink_sim::Bytes;
using fieldlink_sim::StationTables;
using fieldlink_tools::Json;

using fieldlink_tools::VirtualLine;

// The plug-in, loaded once for the whole run.
const fieldlink_tools::PluginLibrary& Plugin();

// Registers from wire bytes at an address of a table.
void Put(std::vector<uint16_t>& table, int address, const Bytes& wire);

// Which entries of the four tables differ: "holding 10", "coil 5", ...
std::set<std::string> Changes(const StationTables& before, const StationTables& after);

// A text store as the database holds it, up to its first zero byte.
std::string CleanText(const std::string& text);

class StationTest : public ::testing::Test {
protected:
    static constexpr int kStation = 1;

    void SetUp() override;
    void TearDown() override;

    // Compiles the device (JSON text) and starts the driver on the line.
    void StartDevice(const std::string& device_json);
    void StartDevice(const Json& device_json);

    StationTables Station() const { return sim_->Snapshot(); }
    void LoadStation(const StationTables& tables) { sim_->Load(tables); }
    void SetFaults(const fieldlink_sim::Faults& faults) { sim_->SetFaults(faults); }

    // Polls until every channel has been stored once; the last failing
    // result, or 0.
    int CollectAll();
    const testbed::MemoryRtdb::Slot& Channel(int channel);
    int Exec(const std::string& command) { return session_.driver().DevIOCtrl(command.c_str()); }
    testbed::MemoryRtdb& database() { return session_.database(); }

    VirtualLine line_;
    std::unique_ptr<fieldlink_sim::StationSimulator> sim_;
    std::thread sim_thread_;
    fieldlink_tools::SerialLine serial_;
    std::unique_ptr<fieldlink_tools::LineMonitor> monitor_;
    fieldlink_tools::DeviceModel device_;
    fieldlink_tools::HostSession session_;
};

} // namespace fieldlink_e2e
