// `fieldlink plan` at growing channel counts: reading the device file and
// planning its collection should grow with the channel count, as the
// driver's own planner does. Google Benchmark fits the growth (BigO).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tools/collection_plan.h"
#include "tools/devicefile/device_file.h"

namespace {

// Addresses wrap at 65536, so channel 65536 is back at address 0. At 200000 channels each address
// is shared by three or four of them.
fieldlink_tools::Json DeviceJson(int64_t channels) {
    fieldlink_tools::Json json = {
        {"areas",
         {{{"name", "HR"}, {"read_code", 3}, {"write_code", 16}, {"max_block", 100}, {"kind", 9}}}},
        {"channels", fieldlink_tools::Json::array()}};
    for (int64_t i = 0; i < channels; ++i) {
        json["channels"].push_back({{"name", "c" + std::to_string(i)},
                                    {"area", "HR"},
                                    {"address", i % 65536},
                                    {"type", "WUB"}});
    }
    return json;
}

// The JSON is built and the plugin opened once, before the loop, so neither is part of the time.
void BM_ToolPlan(benchmark::State& state) {
    const fieldlink_tools::Json json = DeviceJson(state.range(0));
    fieldlink_tools::PluginLibrary plugin;
    std::string error;
    if (!plugin.Open(fieldlink_tools::PluginLibrary::DefaultPath(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Device and plan are new in each pass, so nothing carries over; destroying them is timed too.
    for (auto _ : state) {
        fieldlink_tools::DeviceModel device;
        fieldlink_tools::CollectionPlan plan;
        // Planning runs only if reading succeeded, and either one leaves its reason in error.
        if (!fieldlink_tools::ReadDeviceJson(json, device, error) ||
            !fieldlink_tools::PlanCollection(plugin, device, fieldlink_tools::LinkSettings{}, plan,
                                             error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(plan.blocks.size());
    }
    state.SetComplexityN(state.range(0));
}

// The sizes are 2000, 10000, 100000 and 200000. oAuto picks the curve that fits best instead of
// assuming linear growth.
BENCHMARK(BM_ToolPlan)
    ->RangeMultiplier(10)
    ->Range(2000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oAuto);

} // namespace

BENCHMARK_MAIN();
