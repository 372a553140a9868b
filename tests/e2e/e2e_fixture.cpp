/*
 * Runs the real driver against a simulated station over a virtual serial line. SetUp opens the
 * line, puts the simulator on one end in its own thread, and the serial port with its monitor on
 * the other. StartDevice compiles a test's JSON and starts the session through that monitor, then
 * CollectAll polls until each channel has a stored value. The plug-in is loaded once and shared by
 * the tests.
 */
#include "tests/e2e/e2e_fixture.h"

#include <chrono>
#include <cstdlib>

namespace fieldlink_e2e {

const fieldlink_tools::PluginLibrary& Plugin() {
    static fieldlink_tools::PluginLibrary* plugin = [] {
        auto* library = new fieldlink_tools::PluginLibrary;
        std::string error;
        if (!library->Open(fieldlink_tools::PluginLibrary::DefaultPath(), error)) {
            // The library is returned even when it did not open; SetUp checks IsOpen, so later
            // tests fail there too.
            ADD_FAILURE() << error;
        }
        return library;
    }();
    return *plugin;
}

void Put(std::vector<uint16_t>& table, int address, const Bytes& wire) {
    const std::vector<uint16_t> registers = fieldlink_sim::WireToRegisters(wire);
    for (size_t i = 0; i < registers.size(); ++i) {
        // The table must reach past the last register written, since the index is not checked.
        table[static_cast<size_t>(address) + i] = registers[i];
    }
}

std::set<std::string> Changes(const StationTables& before, const StationTables& after) {
    std::set<std::string> changes;
    auto compare = [&changes](const auto& a, const auto& b, const char* name) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                changes.insert(std::string(name) + " " + std::to_string(i));
            }
        }
    };
    compare(before.coils, after.coils, "coil");
    compare(before.discrete, after.discrete, "input");
    compare(before.holding, after.holding, "holding");
    compare(before.input, after.input, "input register");
    return changes;
}

std::string CleanText(const std::string& text) {
    const size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

void StationTest::SetUp() {
    std::string error;
    ASSERT_TRUE(line_.Start(error)) << error;
    ASSERT_TRUE(Plugin().IsOpen());
    sim_ = std::make_unique<fieldlink_sim::StationSimulator>(kStation);
    const fieldlink_tools::LinkSettings link;
    ASSERT_TRUE(sim_->Open(line_.station_end(), link, error)) << error;
    sim_thread_ = std::thread([this] { sim_->Run(); });
    ASSERT_TRUE(serial_.Open(line_.master_end(), link, error)) << error;
    monitor_ = std::make_unique<fieldlink_tools::LineMonitor>(serial_);
    if (std::getenv("FIELDLINK_E2E_TRACE") != nullptr) {
        monitor_->SetTrace(stderr);
    }
}

void StationTest::TearDown() {
    // The session stops first, while the station can still answer. The checks below matter because
    // TearDown also runs after a SetUp that failed halfway, and a thread left joinable would end
    // the process when destroyed.
    session_.Stop();
    if (sim_) {
        sim_->Stop();
    }
    if (sim_thread_.joinable()) {
        sim_thread_.join();
    }
    serial_.Close();
}

void StationTest::StartDevice(const std::string& device_json) {
    StartDevice(Json::parse(device_json));
}

void StationTest::StartDevice(const Json& device_json) {
    std::string error;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(device_json, device_, error)) << error;
    ASSERT_TRUE(session_.Start(Plugin(), device_, monitor_.get(), error)) << error;
}

int StationTest::CollectAll() {
    int last_failure = 0;
    const size_t channels = device_.channels.size();
    // The limit keeps a silent channel from hanging the test: 3 channels allow 8 calls. With no
    // channels the loop ends before the first call.
    for (size_t call = 0; call < 2 * channels + 2; ++call) {
        bool all = true;
        for (size_t i = 0; i < channels; ++i) {
            const auto* slot = database().Channel(static_cast<int>(i));
            all = all && slot != nullptr && slot->stores > 0;
        }
        if (all) {
            break;
        }
        const int rc = session_.Collect();
        // A later success does not clear an earlier failure.
        last_failure = rc != 0 ? rc : last_failure;
    }
    return last_failure;
}

const testbed::MemoryRtdb::Slot& StationTest::Channel(int channel) {
    // Static, because the caller receives a reference that must outlive this call.
    static const testbed::MemoryRtdb::Slot missing{};
    const auto* slot = database().Channel(channel);
    return slot != nullptr ? *slot : missing;
}

} // namespace fieldlink_e2e
