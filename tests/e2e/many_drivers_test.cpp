/*
 * Builds 32 complete stacks one after another on the main thread, then polls them all at once, one
 * host thread to a stack. Each stack is a Station: a virtual line, a simulator running in its own
 * thread, the serial line at the other end and a driver session from the common plug-in. The
 * registers hold numbers made from driver and channel, so a value that strayed from another stack
 * is recognised. Host threads share an atomic count of unfinished drivers, which decides with the
 * clock when polling ends; the results in each Station are judged after all hosts are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

// Many drivers in one host process, each polled from its own thread over its
// own line and station: every value a driver stores must come from its own
// station. The ThreadSanitizer build of this test checks that they share no
// state.
namespace fieldlink_e2e {
namespace {

// Also bounds the station addresses, which run from 1 to this number; Modbus allows unit addresses
// up to 247.
constexpr int kDrivers = 32;
constexpr long kGoodCalls = 3; // each driver's at least
// All drivers poll together for this long, and on until each has its good
// calls and every channel stored; a loaded machine may need much longer.
constexpr auto kPollFor = std::chrono::seconds(3);
// The end even for drivers that never finish: the checks after the join then fail, instead of the
// test hanging.
constexpr auto kPollAtMost = std::chrono::seconds(40);

// At 2 s this is true whatever the count; at 10 s only while some driver is unfinished; from 40 s
// on it is false.
bool KeepPolling(std::chrono::steady_clock::time_point start, int unfinished) {
    const auto now = std::chrono::steady_clock::now();
    return now < start + kPollAtMost && (now < start + kPollFor || unfinished > 0);
}

// Driver 5's channel 2 holds 3005. The marks stay distinct while there are fewer than 1000
// drivers, and the largest here, 3031, fits a register.
uint16_t Mark(int driver, int channel) {
    return static_cast<uint16_t>(1000 * (channel + 1) + driver);
}

struct Station {
    VirtualLine line;
    std::unique_ptr<fieldlink_sim::StationSimulator> sim;
    std::thread runner;
    fieldlink_tools::SerialLine serial;
    fieldlink_tools::DeviceModel device;
    fieldlink_tools::HostSession session;
    long good_calls = 0;
    // Counted at every look, so one wrong value that stays in its slot adds up over the calls;
    // only zero is a pass.
    long wrong_values = 0;

    bool AllStored() {
        for (int channel = 0; channel < 3; ++channel) {
            const auto* slot = session.database().Channel(channel);
            if (slot == nullptr || slot->stores == 0) {
                return false;
            }
        }
        return true;
    }

    // Also runs for a half-built station when an ASSERT leaves the test early, hence the checks on
    // sim and runner. The session stops while its serial line is still open, and the simulator is
    // told to stop before the join, which would otherwise wait for Run() to return. Destroying a
    // thread that is still joinable would end the process.
    ~Station() {
        session.Stop();
        if (sim) {
            sim->Stop();
        }
        if (runner.joinable()) {
            runner.join();
        }
        serial.Close();
    }
};

TEST(ManyDrivers, EachStoresOnlyWhatItsOwnStationHolds) {
    // Held by pointer because a Station must not move: its session and its threads keep addresses
    // inside it while the vector grows.
    std::vector<std::unique_ptr<Station>> stations;
    const fieldlink_tools::LinkSettings link;
    for (int i = 0; i < kDrivers; ++i) {
        auto station = std::make_unique<Station>();
        std::string error;
        ASSERT_TRUE(station->line.Start(error)) << error;
        const int id = i + 1; // every station answers to its own address too
        station->sim = std::make_unique<fieldlink_sim::StationSimulator>(id);
        StationTables tables;
        for (int channel = 0; channel < 3; ++channel) {
            tables.holding[static_cast<size_t>(channel)] = Mark(i, channel);
        }
        station->sim->Load(tables);
        ASSERT_TRUE(station->sim->Open(station->line.station_end(), link, error)) << error;
        // The thread takes the simulator's own address, since the local station pointer is moved
        // away at the end of this pass.
        fieldlink_sim::StationSimulator* sim = station->sim.get();
        station->runner = std::thread([sim] { sim->Run(); });
        ASSERT_TRUE(station->serial.Open(station->line.master_end(), link, error)) << error;

        DeviceBuilder builder;
        builder.Set("station", id);
        for (int channel = 0; channel < 3; ++channel) {
            builder.Add("HR", channel, "WUB");
        }
        builder.Set("merge_mode", 1); // three blocks: the polling goes round them
        ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(builder.json(), station->device, error))
            << error;
        ASSERT_TRUE(station->session.Start(Plugin(), station->device, &station->serial, error,
                                           "device" + std::to_string(i)))
            << error;
        stations.push_back(std::move(station));
    }

    std::vector<std::thread> hosts;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> unfinished{kDrivers};
    for (int i = 0; i < kDrivers; ++i) {
        Station* station = stations[static_cast<size_t>(i)].get();
        // unfinished is captured by reference and outlives the threads, which are joined in this
        // function; the rest are copies, so the loop variable may change.
        hosts.emplace_back([station, i, start, &unfinished] {
            bool finished = false;
            while (KeepPolling(start, unfinished.load())) {
                if (station->session.Collect() == 0) {
                    ++station->good_calls;
                }
                // The local flag lets each driver lower the count once, however many good calls
                // follow. A failed call is simply not counted, as a busy machine may cause
                // time-outs.
                if (!finished && station->good_calls >= kGoodCalls && station->AllStored()) {
                    finished = true;
                    --unfinished;
                }
                for (int channel = 0; channel < 3; ++channel) {
                    const auto* slot = station->session.database().Channel(channel);
                    if (slot != nullptr && slot->stores > 0 && slot->integer != Mark(i, channel)) {
                        ++station->wrong_values;
                    }
                }
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    for (int i = 0; i < kDrivers; ++i) {
        const Station& station = *stations[static_cast<size_t>(i)];
        EXPECT_GE(station.good_calls, kGoodCalls) << "driver " << i;
        EXPECT_EQ(station.wrong_values, 0) << "driver " << i;
        for (int channel = 0; channel < 3; ++channel) {
            const auto* slot =
                stations[static_cast<size_t>(i)]->session.database().Channel(channel);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->integer, Mark(i, channel)) << "driver " << i << " channel " << channel;
        }
    }
}

} // namespace
} // namespace fieldlink_e2e
