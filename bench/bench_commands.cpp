// Cost of cutting hostile command texts: the dispatcher's clean-up and cut
// into commands, then the parser's cut into items and blocks, for texts of
// 10 KB, 100 KB and 1 MB. Cutting must stay linear in the text's length.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "bench/summary.h"
#include "commands/command_parser.h"
#include "commands/command_splitter.h"
#include "testbed/memory_station.h"

namespace {

// Builds command texts full of unbalanced brackets and times how long they take to clean, cut into
// commands and parse. The fastest pass per shape and size goes into fastest_ms, from which
// ReportFigures works out the growth ratio once the benchmarks have run. A Shape value indexes
// both kShapeNames and the first dimension of fastest_ms, and a position in kSizes the second, so
// these orders must stay aligned. One driver, set up on first use, serves all runs, since the
// parser needs its register map.
enum Shape { kOpenBrackets, kClosedBrackets };
const char* const kShapeNames[] = {"read_open_brackets", "readblock_closing_brackets"};
// The last two sizes are a factor of ten apart, which the growth ratio relies on. The second
// dimension of fastest_ms and the loop in SizeArguments match this length.
constexpr int64_t kSizes[] = {10'000, 100'000, 1'000'000};

// read(<,<,...,<,) : every item opens a group that never closes.
// readblock(HR,0,[WUB]]]...],1,t) : one pattern item with a long run of closers.
std::string HostileText(Shape shape, int64_t bytes) {
    std::string text;
    text.reserve(static_cast<size_t>(bytes) + 32);
    if (shape == kOpenBrackets) {
        text = "read(";
        // The 3 leaves room for one more "<," and the final bracket: from 5 bytes the text grows
        // to 9999, and the bracket makes it exactly 10000.
        while (static_cast<int64_t>(text.size()) + 3 <= bytes) {
            text += "<,";
        }
        text += ")";
    } else {
        text = "readblock(HR,0,[WUB";
        // The fixed parts are 19 and 5 bytes, so 10000 gives 9974 closers and a text of 9998
        // bytes. At least one closer is kept for tiny sizes.
        text.append(static_cast<size_t>(std::max<int64_t>(bytes - 26, 1)), ']');
        text += ",1,t)";
    }
    return text;
}

// Fastest call per shape and size, in milliseconds.
double fastest_ms[2][3] = {{-1, -1, -1}, {-1, -1, -1}};

// The hosted driver's register map, as the driver hands it to its own parser.
struct DriverMap : OrvaDrivers::IRegisterMapSource {
    explicit DriverMap(OrvaDrivers::Driver& owner) : driver(owner) {}
    OrvaDrivers::PlcConfig* GetPlcConf() override { return driver.GetPlcConf(); }
    OrvaDrivers::Driver& driver;
};

// The initializers run in declaration order and build on each other: ready needs station, host and
// error, map needs ready, and parser needs map. Destruction runs backwards, so parser goes before
// the map it points to. Do not reorder the members.
struct ParserRig {
    testbed::MemoryStation station{1};
    bench::HostedDriver host;
    std::string error;
    bool ready = host.Start(testbed::WriteBlob(bench::OneFullBlockDevice()), station, error);
    // the parser reads the driver's register map; no database variables
    std::unique_ptr<DriverMap> map = ready ? std::make_unique<DriverMap>(host.driver()) : nullptr;
    std::unique_ptr<OrvaDrivers::CommandParser> parser =
        ready ? std::make_unique<OrvaDrivers::CommandParser>(nullptr, map.get()) : nullptr;
};

void BM_CutHostileText(benchmark::State& state, Shape shape) {
    // The second argument is the index into kSizes; the first is there to show the byte count in
    // the benchmark's name.
    const size_t size_index = static_cast<size_t>(state.range(1));
    const std::string text = HostileText(shape, kSizes[size_index]);
    // Static, so the driver is set up once and shared by both shapes and the three sizes. If that
    // set-up fails, later runs report the same error.
    static ParserRig rig;
    if (!rig.ready) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    std::vector<std::string> commands;
    std::vector<OrvaDrivers::ScriptDynBlock> blocks;
    std::string result_name;
    // Refers to the global entry, so the minimum also carries over when the library enters the
    // function again.
    double& best = fastest_ms[shape][size_index];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string cleaned = OrvaDrivers::CleanCommandText(text.c_str());
        OrvaDrivers::CutIntoCommands(cleaned, commands);
        for (const std::string& command : commands) {
            // The outcome of Execute is kept from being optimized away but not judged; this loop
            // measures time alone.
            benchmark::DoNotOptimize(rig.parser->Execute(command.c_str(), blocks, result_name));
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // A negative value means no pass has been timed yet. The minimum is kept because
        // interruptions by other processes can only lengthen a pass.
        best = best < 0 ? ms : std::min(best, ms);
    }
    // Gives bytes per second, which stays about level over the three sizes when cutting is linear.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void SizeArguments(benchmark::internal::Benchmark* benchmark) {
    for (int64_t i = 0; i < 3; ++i) {
        benchmark->Args({kSizes[i], i});
    }
    benchmark->ArgNames({"bytes", "size"})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_CutHostileText, read_open_brackets, kOpenBrackets)->Apply(SizeArguments);
BENCHMARK_CAPTURE(BM_CutHostileText, readblock_closing_brackets, kClosedBrackets)
    ->Apply(SizeArguments);

void ReportFigures() {
    for (int shape = 0; shape < 2; ++shape) {
        const double large = fastest_ms[shape][2];
        const double medium = fastest_ms[shape][1];
        // Skips a shape that was filtered out or not run at both sizes, and keeps the division
        // below from a zero divisor.
        if (large < 0 || medium <= 0) {
            continue;
        }
        // Linear cutting gives about 10 here and quadratic about 100; the limit of 12 leaves some
        // room for noise.
        const double ratio = large / medium;
        bench::SummaryRow(bench::Format("cut 1 MB command text (%s, fastest)", kShapeNames[shape]),
                          bench::Format("%.1f ms", large), "aim < 100 ms",
                          large < 100 ? bench::Aim::kMet : bench::Aim::kMissed);
        bench::SummaryRow(
            bench::Format("10x growth ratio 1 MB/100 KB (%s, fastest)", kShapeNames[shape]),
            bench::Format("%.1f", ratio), "aim <= 12",
            ratio <= 12 ? bench::Aim::kMet : bench::Aim::kMissed);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportFigures();
    return 0;
}
