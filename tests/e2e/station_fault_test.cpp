// Faults injected by the station simulator: each gives its result code,
// no value of a bad reply reaches the database, and the first call after the
// fault has gone succeeds again.

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

namespace fieldlink_e2e {
namespace {

struct FaultCase {
    const char* what;
    fieldlink_sim::Faults faults;
    int expected;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.what;
}

fieldlink_sim::Faults Make(void (*set)(fieldlink_sim::Faults&)) {
    fieldlink_sim::Faults faults;
    set(faults);
    return faults;
}

class StationFault : public StationTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        StationTest::SetUp();
        sim_->SetLog([this](const std::string&) { ++handled_; });
        station_.holding[0] = 111;
        station_.holding[1] = 222;
        LoadStation(station_);
        DeviceBuilder device; // time-out kDeviceTimeoutMs
        device.Add("HR", 0, "WUB");
        device.Add("HR", 1, "WUB");
        StartDevice(device.json());
    }

    // Polls until the station has answered or dropped every request sent so
    // far, so that no late reply runs into the next call.
    bool StationCaughtUp() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (handled_ < monitor_->requests() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return handled_ >= monitor_->requests();
    }

    StationTables station_;
    std::atomic<long> handled_{0}; // requests the station has finished with
};

TEST_P(StationFault, GivesItsCodeStoresNothingAndRecovers) {
    const FaultCase& c = GetParam();
    ASSERT_EQ(session_.Collect(), 0);
    ASSERT_EQ(Channel(0).integer, 111);
    const int stores = Channel(0).stores;

    // what a bad reply carries must not arrive
    station_.holding[0] = 333;
    LoadStation(station_);
    SetFaults(c.faults);
    EXPECT_EQ(session_.Collect(), c.expected);
    EXPECT_EQ(Channel(0).integer, 111);
    EXPECT_EQ(Channel(0).stores, stores);

    SetFaults({});
    ASSERT_TRUE(StationCaughtUp());
    EXPECT_EQ(session_.Collect(), 0);
    EXPECT_EQ(Channel(0).integer, 333);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StationFault,
    ::testing::Values(
        FaultCase{"no_reply", Make([](fieldlink_sim::Faults& f) { f.drop_every = 1; }), 1004},
        FaultCase{"silent_for_a_while", Make([](fieldlink_sim::Faults& f) {
                      f.silent_from_ms = 0;
                      f.silent_for_ms = 600000;
                  }),
                  1004},
        // a whole time-out late: no scheduling hiccup brings it in time
        FaultCase{"late_reply",
                  Make([](fieldlink_sim::Faults& f) { f.delay_ms = 2 * kDeviceTimeoutMs; }), 1004},
        FaultCase{"bad_crc", Make([](fieldlink_sim::Faults& f) { f.corrupt_every = 1; }), 1003},
        FaultCase{"other_station", Make([](fieldlink_sim::Faults& f) { f.foreign_every = 1; }),
                  1002},
        FaultCase{"noise", Make([](fieldlink_sim::Faults& f) { f.noise_every = 1; }), 1005},
        FaultCase{"truncated_reply", Make([](fieldlink_sim::Faults& f) {
                      f.noise_every = 1;
                      f.noise_bytes = 6; // one short of the reply
                  }),
                  1005},
        FaultCase{"illegal_address", Make([](fieldlink_sim::Faults& f) {
                      f.exceptions.push_back({2, 0, 10, 0});
                  }),
                  1009},
        FaultCase{"station_failure", Make([](fieldlink_sim::Faults& f) {
                      f.exceptions.push_back({4, 1, 1, 3});
                  }),
                  1011}),
    [](const ::testing::TestParamInfo<FaultCase>& tested) {
        return std::string(tested.param.what);
    });

// A write tries three times; a station that keeps answering badly fails it.
TEST_F(StationFault, WriteAnsweredWithBadCrcFailsAfterItsAttempts) {
    fieldlink_sim::Faults faults;
    faults.corrupt_every = 1;
    SetFaults(faults);
    monitor_->ResetCounters();
    std::string error;
    EXPECT_EQ(session_.Write(0, "5", error), 1003);
    EXPECT_EQ(monitor_->requests(), 3);
    SetFaults({});
    EXPECT_EQ(session_.Write(0, "6", error), 0);
    EXPECT_EQ(Station().holding[0], 6);
}

// A station's own faults as a shared line's option or station file gives
// them; a silent time is a start and a length in ms.
TEST(StationFaultText, SilentTimeIsReadOrRefused) {
    struct Case {
        const char* text;
        bool good;
        int from;
        int length;
    };
    for (const Case& c :
         {Case{"silent-from=120000,silent-for=60000", true, 120000, 60000},
          Case{"delay=5,silent-from=0,silent-for=1", true, 0, 1},
          Case{"silent-from=-1", false, -1, 0}, Case{"silent-for=soon", false, -1, 0}}) {
        fieldlink_sim::Faults faults;
        std::string error;
        EXPECT_EQ(fieldlink_sim::ApplyStationFault(c.text, faults, error), c.good) << c.text;
        EXPECT_EQ(faults.silent_from_ms, c.from) << c.text;
        EXPECT_EQ(faults.silent_for_ms, c.length) << c.text;
        EXPECT_EQ(error.empty(), c.good) << c.text << ": " << error;
    }
}

} // namespace
} // namespace fieldlink_e2e
