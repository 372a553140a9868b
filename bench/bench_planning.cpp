// Time to plan the collection blocks of one area, per channel.
//
// With FIELDLINK_PLAN_CHANNELS=N it plans N channels once and ends: the run
// callgrind counts inside MakeBlock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blocks/nomix_analyzer.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace {

using OrvaDrivers::Channel;
using OrvaDrivers::CollectDynBlock;
using OrvaDrivers::NoMixAnalyzer;
using OrvaDrivers::PlcConfig;
using OrvaDrivers::RegisterMapInfo;

PlcConfig OneAreaMap() {
    RegisterMapInfo holding;
    holding.read_code = 3;
    holding.write_code = 16;
    holding.address_ranges.push_back({0, 0x7FFFFFFF, 0, 0x7FFFFFFF});
    holding.max_block = 100;
    holding.address_step = 1;
    PlcConfig map;
    map.areas.push_back(holding);
    return map;
}

// Runs of 16- and 32-bit values with gaps of varying size, some unreferenced
// and some write-only channels, so that every pass has work to do.
std::vector<Channel> MixedChannels(int64_t count) {
    std::vector<Channel> channels;
    channels.reserve(static_cast<size_t>(count));
    int32_t address = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t span = i % 3 == 0 ? 2 : 1;
        const int32_t access = i % 17 == 0 ? OrvaDrivers::kAccessWriteOnly : 2;
        const int32_t referenced = i % 13 == 0 ? 0 : 1;
        const int32_t code = span == 2 ? OrvaDrivers::kCodeU32 : OrvaDrivers::kCodeU16;
        channels.push_back(Channel{i, 0, address, address, code, 0, span, access, referenced});
        address += span;
        if (i % 7 == 6) {
            address += i % 29; // from no gap to one that is not worth reading
        }
    }
    return channels;
}

// The analyzer as the driver sets it up for the one-area map.
void SetUp(NoMixAnalyzer& analyzer, PlcConfig& map) {
    const std::vector<int32_t> limits = {static_cast<int32_t>(map.areas[0].max_block)};
    analyzer.SetMaxBlock(limits, limits);
    analyzer.SetPlcConf(&map);
    analyzer.SetOneByteTime(10.0f / 9600);
}

void BM_PlanOneArea(benchmark::State& state, OrvaDrivers::grade_t threshold) {
    const int64_t count = state.range(0);
    PlcConfig map = OneAreaMap();
    const std::vector<Channel> channels = MixedChannels(count);
    NoMixAnalyzer analyzer;
    SetUp(analyzer, map);
    std::vector<CollectDynBlock> blocks;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        analyzer.MakeBlock(channels, blocks, threshold);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["ns_per_channel"] =
        elapsed.count() / (static_cast<double>(state.iterations()) * static_cast<double>(count));
}

// The driver's two merge thresholds: merging on, and every first-pass block
// read on its own.
BENCHMARK_CAPTURE(BM_PlanOneArea, merging, 3)
    ->ArgName("channels")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_PlanOneArea, no_merging, 0)
    ->ArgName("channels")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    if (const char* count = std::getenv("FIELDLINK_PLAN_CHANNELS")) {
        PlcConfig map = OneAreaMap();
        const std::vector<Channel> channels = MixedChannels(std::atoll(count));
        NoMixAnalyzer analyzer;
        SetUp(analyzer, map);
        std::vector<CollectDynBlock> blocks;
        analyzer.MakeBlock(channels, blocks, 3);
        std::printf("planned %s channels into %zu blocks\n", count, blocks.size());
        return blocks.empty() ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
