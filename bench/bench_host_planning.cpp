// Planning as the host asks for it: ChannelRefChange with every channel
// referenced, on a driver made by the exported factory and configured with
// InitDevice and UpdataCommunication (left out of the time), as the channels
// grow ten-fold. The scattered device of bench_line, over four areas.
//
// With FIELDLINK_PLAN_CHANNELS=N it plans N channels once and ends: the run
// callgrind counts inside ChannelRefChange.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "testbed/memory_station.h"

namespace {

constexpr uint32_t kSeed = 2024;

struct Planned {
    testbed::Bytes blob;
    std::vector<int> references;
    explicit Planned(int count)
        : blob(testbed::WriteBlob(bench::ScatteredDevice(count, kSeed))),
          references(static_cast<size_t>(count), 1) {}
};

// A configured driver, not yet planned; null when the driver refused the blob.
IDeviceCtrl* Configured(const Planned& planned, testbed::MemoryRtdb& database,
                        testbed::MemoryStation& station) {
    IDeviceCtrl* driver = CreateDeviceCtrl("bench", &database);
    if (driver->InitDevice(planned.blob.data(), static_cast<int>(planned.blob.size())) != 0) {
        DestroyDeviceCtrl(driver);
        return nullptr;
    }
    driver->UpdataCommunication(&station);
    return driver;
}

void BM_PlanThroughHost(benchmark::State& state) {
    const Planned planned(static_cast<int>(state.range(0)));
    testbed::MemoryStation station{1};
    for (auto _ : state) {
        state.PauseTiming();
        testbed::MemoryRtdb database;
        IDeviceCtrl* driver = Configured(planned, database, station);
        if (driver == nullptr) {
            state.SkipWithError("InitDevice refused the device");
            break;
        }
        state.ResumeTiming();
        const int rc = driver->ChannelRefChange(planned.references.data(),
                                                static_cast<int>(planned.references.size()));
        state.PauseTiming();
        DestroyDeviceCtrl(driver);
        state.ResumeTiming();
        if (rc != 0) {
            state.SkipWithError("ChannelRefChange failed");
            break;
        }
    }
}
BENCHMARK(BM_PlanThroughHost)
    ->ArgName("channels")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (const char* count = std::getenv("FIELDLINK_PLAN_CHANNELS")) {
        const Planned planned(std::atoi(count));
        testbed::MemoryRtdb database;
        testbed::MemoryStation station{1};
        IDeviceCtrl* driver = Configured(planned, database, station);
        const int rc = driver == nullptr
                           ? -1
                           : driver->ChannelRefChange(planned.references.data(),
                                                      static_cast<int>(planned.references.size()));
        if (driver != nullptr) {
            DestroyDeviceCtrl(driver);
        }
        std::printf("planned %s channels through ChannelRefChange: %d\n", count, rc);
        return rc == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
