// Cost of one polling call and of one split channel write, on a driver whose
// serial channel answers at once from memory: nanoseconds and heap
// allocations per call in steady state, and the polling call's CPU time
// against the wire time of the block it reads.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "bench/heap_hook.h"
#include "bench/summary.h"
#include "testbed/memory_station.h"

namespace {

// Times a driver's polling and writing against an in-memory station and prints a summary table. A
// benchmark function builds its own station and driver, warms them up, takes heap and clock
// readings around its loop and stores per-call values in the global figures. The library may enter
// a function several times with growing iteration counts, so the values of the last entry stay.
// main calls Report after the benchmarks have run, because Report takes its measurements from
// figures. Two environment variables replace the benchmark run with a traced call of each kind or
// a bare series of polls.
constexpr int kWarmUpCalls = 200;
constexpr double kBitsPerByte = 11.0;       // start, 8 data, parity or stop, stop
constexpr double kFrameGapCharacters = 3.5; // silence before and after a frame
// Sets both the station's link rate in FullBlockRig and the wire time in Report, so that the two
// stay in step.
constexpr int kWireBaudRate = 256000;

// A -1 means not measured and a false flag not confirmed, as when a filter leaves a benchmark out
// or its set-up fails before the loop.
struct Figures {
    double collect_ns = -1;
    double collect_cpu_ns = -1;
    double collect_allocations = -1;
    double station_cpu_ns = -1; // the in-memory station's share of a polling call
    int collect_failures = 0;
    int blocks = -1;
    int block_length = -1;
    double write_ns = -1;
    double write_allocations = -1;
    double write_requests = -1;
    // True when both register halves of the written value were found in the station after the
    // loop.
    bool write_landed = false;
    int write_failures = 0;
    // text channels, by string encoding (0 GB18030, 1 UTF-16)
    double text_ns[2] = {-1, -1};
    double text_allocations[2] = {-1, -1};
    bool text_right[2] = {false, false};
};
Figures figures;

// Counts CPU time of the calling thread alone: time spent waiting or on other threads is left out.
// 2 s and 500 ns come back as 2000000500.
double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// A driver on the one-block device, started and warmed up.
struct FullBlockRig {
    // Members are destroyed in reverse order, so host releases its driver while the station it was
    // given as its line still exists. Keep station declared before host.
    testbed::BlobDevice device = bench::OneFullBlockDevice();
    testbed::MemoryStation station{1};
    bench::HostedDriver host;
    std::string error;
    bool ready = false;

    // The station gets its rate and register contents before Start connects the driver to it. A
    // failed Start leaves ready false and the reason in error, which the caller has to check
    // before using host.
    FullBlockRig() {
        station.baud_rate_index = bench::BaudRateIndex(kWireBaudRate);
        // The mask clears the top four bits of a register: i = 124 gives 4599, which becomes 503.
        for (int i = 0; i < bench::kFullBlockRegisters; ++i) {
            // high bytes stay small, so every float read is a finite number
            station.holding[static_cast<size_t>(i)] = static_cast<uint16_t>((i * 37 + 11) & 0x0FFF);
        }
        ready = host.Start(testbed::WriteBlob(device), station, error);
    }
};

// CPU time of the in-memory station alone answering the block's request.
double StationCpuNs(testbed::MemoryStation& station) {
    // Function 3, start address 0, quantity 125; the last two bytes are filled with the checksum
    // below. The quantity fits its low byte, so the high byte stays 0.
    unsigned char request[8] = {1, 3, 0, 0, 0, bench::kFullBlockRegisters, 0, 0};
    // The checksum covers the first six bytes and goes out low byte first, as Modbus RTU frames
    // require.
    const uint16_t crc = testbed::ModbusCrc(request, 6);
    request[6] = static_cast<unsigned char>(crc & 0xFF);
    request[7] = static_cast<unsigned char>(crc >> 8);
    unsigned char reply[512];
    // Spreads the cost of the two clock readings over 20000 calls, so that it hardly shows in the
    // result.
    constexpr int kCalls = 20000;
    const double before = ThreadCpuNs();
    for (int i = 0; i < kCalls; ++i) {
        // length and wanted are passed by reference and may be changed by the station, so they are
        // set afresh on each pass.
        int length = sizeof request;
        station.SendData(request, length, 0);
        // 5 bytes of framing and 2 per register make 255 bytes, which fit the 512-byte reply
        // buffer.
        int wanted = 5 + 2 * bench::kFullBlockRegisters;
        station.RecvDataByLength(reply, wanted, 0);
        benchmark::DoNotOptimize(reply);
    }
    return (ThreadCpuNs() - before) / kCalls;
}

void BM_CollectFullBlock(benchmark::State& state) {
    FullBlockRig rig;
    // SkipWithError marks the run as failed, but the function must still return by itself before
    // it reaches the loop.
    if (!rig.ready) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    // Keeps the driver's own plan, so that Report can flag timings taken on anything but a single
    // 125-register block.
    const auto& blocks = rig.host.driver().GetBlocks();
    figures.blocks = static_cast<int>(blocks.size());
    figures.block_length = blocks.empty() ? -1 : blocks.front().length;
    // Brings the driver to its steady state before the readings start; otherwise one-time work of
    // the first calls would be spread over the measured ones.
    for (int i = 0; i < kWarmUpCalls; ++i) {
        rig.host.Collect();
    }

    int failures = 0;
    // The readings are nested: heap outermost, then CPU, then wall clock, and they are closed in
    // the opposite order. The wall time therefore excludes the other two readings.
    const HeapSnapshot heap_before = HeapNow();
    const double cpu_before = ThreadCpuNs();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        failures += rig.host.Collect() != 0 ? 1 : 0;
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    const double cpu = ThreadCpuNs() - cpu_before;
    const HeapSnapshot heap_after = HeapNow();

    // The count is read after the loop, when it equals the passes made.
    const auto calls = static_cast<double>(state.iterations());
    figures.collect_ns = elapsed.count() / calls;
    figures.collect_cpu_ns = cpu / calls;
    figures.collect_allocations =
        static_cast<double>(heap_after.allocations - heap_before.allocations) / calls;
    figures.collect_failures = failures;
    // Runs after the closing readings, so that its 20000 extra requests enter neither the times
    // nor the allocation count.
    figures.station_cpu_ns = StationCpuNs(rig.station);
    state.counters["allocs_per_call"] = figures.collect_allocations;
    // A total for the run, unlike the allocation counter above it, which is already divided by the
    // calls.
    state.counters["failed_calls"] = failures;
    state.counters["block_registers"] = figures.block_length;
}
BENCHMARK(BM_CollectFullBlock)->Unit(benchmark::kMicrosecond);

// Times writes of one 32-bit channel, which the device's settings split into two single-register
// requests, and checks on the station that both halves arrived.
void BM_WriteSplit32(benchmark::State& state) {
    FullBlockRig rig;
    const int channel = bench::FullBlockU32Channel(rig.device);
    if (!rig.ready || channel < 0) {
        state.SkipWithError(rig.ready ? "no 32-bit channel" : rig.error.c_str());
        return;
    }
    // The two halves differ, so swapped or missing words show up in the check after the loop. A
    // double holds any 32-bit integer exactly, so nothing is rounded on the way in.
    double value = static_cast<double>(0x11223344u);
    IDeviceCtrl& device = rig.host.device();
    for (int i = 0; i < kWarmUpCalls; ++i) {
        device.WriteChannel(channel, DT_DOUBLE, &value);
    }

    int failures = 0;
    // Taken after warm-up, so that the difference covers the loop's requests alone; two per call
    // are expected.
    const long requests_before = rig.station.requests;
    const HeapSnapshot heap_before = HeapNow();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        failures += device.WriteChannel(channel, DT_DOUBLE, &value) != 0 ? 1 : 0;
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    const HeapSnapshot heap_after = HeapNow();

    const auto calls = static_cast<double>(state.iterations());
    // The channel number is also the index into the device's channel list. The first 32-bit
    // unsigned channel is number 2, at address 2 * 123 / 59 = 4, so the check reads registers 4
    // and 5.
    const auto address =
        static_cast<size_t>(rig.device.channels[static_cast<size_t>(channel)].address);
    figures.write_ns = elapsed.count() / calls;
    figures.write_allocations =
        static_cast<double>(heap_after.allocations - heap_before.allocations) / calls;
    figures.write_requests = static_cast<double>(rig.station.requests - requests_before) / calls;
    // The high word is expected at the lower address: 0x1122 first, then 0x3344.
    figures.write_landed =
        rig.station.holding[address] == 0x1122 && rig.station.holding[address + 1] == 0x3344;
    figures.write_failures = failures;
    state.counters["allocs_per_call"] = figures.write_allocations;
    state.counters["requests_per_call"] = figures.write_requests;
    state.counters["failed_calls"] = failures;
}
BENCHMARK(BM_WriteSplit32)->Unit(benchmark::kMicrosecond);

// Each text channel holds "A" and then "温" (U+6E29) in every other register.
void FillTexts(testbed::MemoryStation& station, uint8_t encoding) {
    // An ASCII letter takes one byte in GB18030, so a register holds two of them, the first in the
    // high byte; in UTF-16 a register holds one.
    const uint16_t latin = encoding == 0 ? 0x4142 : 0x0041; // "AB" or "A"
    const uint16_t han = encoding == 0 ? 0xCEC2 : 0x6E29;   // 温
    // 8 channels of 8 registers make 64 registers. A channel starts at a multiple of 8, an even
    // index, so its text begins with the Latin register.
    for (size_t i = 0; i < bench::kTextChannels * bench::kTextRegisters; ++i) {
        station.holding[i] = i % 2 == 0 ? latin : han;
    }
}

// Polls a device made of text channels alone, once per string encoding. The benchmark argument
// selects the encoding and also indexes the text arrays of figures, so it must be 0 or 1.
void BM_CollectTextBlock(benchmark::State& state) {
    const auto encoding = static_cast<uint8_t>(state.range(0));
    testbed::MemoryStation station{1};
    FillTexts(station, encoding);
    bench::HostedDriver host;
    std::string error;
    if (!host.Start(testbed::WriteBlob(bench::TextBlockDevice(encoding)), station, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < kWarmUpCalls; ++i) {
        host.Collect();
    }
    int failures = 0;
    const HeapSnapshot heap_before = HeapNow();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        failures += host.Collect() != 0 ? 1 : 0;
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    const HeapSnapshot heap_after = HeapNow();
    const auto calls = static_cast<double>(state.iterations());
    figures.text_ns[encoding] = elapsed.count() / calls;
    figures.text_allocations[encoding] =
        static_cast<double>(heap_after.allocations - heap_before.allocations) / calls;
    // The stored text is compared as UTF-8, where U+6E29 is the three bytes E6 B8 A9. Only the
    // first register pair of the text is compared.
    const std::string expected = encoding == 0 ? "AB\xE6\xB8\xA9" : "A\xE6\xB8\xA9";
    // The last channel is the one checked, so a block that was read or decoded only in part does
    // not pass. A missing channel or a failed call counts as wrong too.
    const auto* stored = host.database().Channel(bench::kTextChannels - 1);
    figures.text_right[encoding] = failures == 0 && stored != nullptr &&
                                   stored->text.compare(0, expected.size(), expected) == 0;
    state.counters["allocs_per_call"] = figures.text_allocations[encoding];
    state.counters["failed_calls"] = failures;
}
BENCHMARK(BM_CollectTextBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Prints the measurements in full, then the short summary rows with their aims. A row whose plan,
// reads or values were not confirmed carries a WRONG mark beside its time.
void Report() {
    using bench::Aim;
    using bench::Format;
    using bench::SummaryRow;
    std::printf("\nplanned blocks: %d, first block %d registers (device built for 1 x %d)\n",
                figures.blocks, figures.block_length, bench::kFullBlockRegisters);
    std::printf("polling: %.0f ns/call, %.0f ns CPU/call, %.3f allocations/call, %d failed calls\n",
                figures.collect_ns, figures.collect_cpu_ns, figures.collect_allocations,
                figures.collect_failures);
    std::printf("split write: %.0f ns/call, %.3f allocations/call, %.2f requests/call, "
                "value on the station %s, %d failed calls\n",
                figures.write_ns, figures.write_allocations, figures.write_requests,
                figures.write_landed ? "right" : "WRONG", figures.write_failures);

    // request 8 bytes, reply 5 + 2 per register, and a 3.5-character gap
    // before each of the two frames
    const double frame_bytes = 8.0 + 5.0 + 2.0 * bench::kFullBlockRegisters;
    // 263 frame bytes and 7 gap characters are 270 characters of 11 bits, 2970 bits, which take
    // about 11.6 ms at 256000 baud.
    const double wire_ns =
        (frame_bytes + 2 * kFrameGapCharacters) * kBitsPerByte / kWireBaudRate * 1e9;
    // A fraction, printed as a percentage. The aim of 0.05% is 0.0005 here, or about 5.8 us of CPU
    // per polling call.
    const double share = figures.collect_cpu_ns / wire_ns;
    std::printf("CPU/wire: %.0f ns CPU per call against %.0f ns on the wire at %d baud "
                "(%.0f bytes + 7 gap characters, 11 bits each) = %.4f%%\n",
                figures.collect_cpu_ns, wire_ns, kWireBaudRate, frame_bytes, share * 100.0);
    std::printf("  of the call's CPU, the in-memory station's reply takes %.0f ns; the driver "
                "and the database the rest (%.4f%% of the wire time)\n",
                figures.station_cpu_ns,
                (figures.collect_cpu_ns - figures.station_cpu_ns) / wire_ns * 100.0);

    const bool plan_ok = figures.blocks == 1 && figures.block_length == bench::kFullBlockRegisters;
    SummaryRow("polling call, 60 channels in one 125-register block",
               Format("%.2f us", figures.collect_ns / 1000.0) +
                   (plan_ok && figures.collect_failures == 0 ? "" : " (plan or reads WRONG)"),
               "-", Aim::kNone);
    // The comparison is exact on purpose of the aim: one allocation in 10000 calls prints as 0.000
    // and still misses it.
    SummaryRow("allocations per polling call (125-register block)",
               Format("%.3f", figures.collect_allocations), "aim 0",
               figures.collect_allocations == 0.0 ? Aim::kMet : Aim::kMissed);
    SummaryRow("CPU/wire at 256000 baud (125-register block)", Format("%.3f%%", share * 100.0),
               "aim <= 0.05%", share <= 0.0005 ? Aim::kMet : Aim::kMissed);
    SummaryRow("split 32-bit channel write (two fn-6 requests)",
               Format("%.2f us, %.1f requests", figures.write_ns / 1000.0, figures.write_requests) +
                   (figures.write_landed && figures.write_failures == 0 ? "" : " (WRONG)"),
               "-", Aim::kNone);
    // The time is divided by the 8 channels, so 8 us per call prints as 1.00 us; the allocations
    // stay per call.
    for (int encoding = 0; encoding < 2; ++encoding) {
        const char* name = encoding == 0 ? "GB18030" : "UTF-16";
        SummaryRow(
            Format("polling call, %d %s text channels (per channel)", bench::kTextChannels, name),
            Format("%.2f us", figures.text_ns[encoding] / 1000.0 / bench::kTextChannels) +
                (figures.text_right[encoding] ? "" : " (texts WRONG)"),
            "-", Aim::kNone);
        SummaryRow(Format("allocations per polling call (%s text channels)", name),
                   Format("%.3f", figures.text_allocations[encoding]), "aim 0",
                   figures.text_allocations[encoding] == 0.0 ? Aim::kMet : Aim::kMissed);
    }
    SummaryRow("allocations per split channel write", Format("%.3f", figures.write_allocations),
               "-", Aim::kNone);
}

// With FIELDLINK_BENCH_TRAP set, one polling call and one split write run
// after warm-up, and the first polling call of a text device, with every
// allocation passing heap_hook_allocation_seen;
// bench/trace_allocations.sh runs this under gdb and prints where each
// allocation comes from.
int TraceOneCallEach() {
    FullBlockRig rig;
    const int channel = bench::FullBlockU32Channel(rig.device);
    if (!rig.ready || channel < 0) {
        std::printf("set-up failed: %s\n", rig.error.c_str());
        return 1;
    }
    double value = 1.0;
    // Warms both paths, so that the first two traps see steady-state calls.
    for (int i = 0; i < kWarmUpCalls; ++i) {
        rig.host.Collect();
        rig.host.device().WriteChannel(channel, DT_DOUBLE, &value);
    }
    std::printf("== one polling call\n");
    // Flushed before the trap goes on, so that the heading comes out ahead of whatever a debugger
    // prints for the call.
    std::fflush(stdout);
    HeapTrap(1);
    rig.host.Collect();
    HeapTrap(0);
    std::printf("== one split write\n");
    std::fflush(stdout);
    HeapTrap(1);
    rig.host.device().WriteChannel(channel, DT_DOUBLE, &value);
    HeapTrap(0);
    testbed::MemoryStation text_station{1};
    FillTexts(text_station, 0);
    bench::HostedDriver text_host;
    if (!text_host.Start(testbed::WriteBlob(bench::TextBlockDevice(0)), text_station, rig.error)) {
        std::printf("set-up failed: %s\n", rig.error.c_str());
        return 1;
    }
    // No warm-up here: this section is meant to show what the very first call allocates.
    std::printf("== first polling call of a text device\n");
    std::fflush(stdout);
    HeapTrap(1);
    text_host.Collect();
    HeapTrap(0);
    std::printf("== done\n");
    return 0;
}

// With FIELDLINK_BENCH_POLLS=N, only N polling calls on the one-block device,
// for counting their instructions under callgrind (bench/callgrind.sh).
int PollOnly(long calls) {
    FullBlockRig rig;
    if (!rig.ready) {
        std::printf("set-up failed: %s\n", rig.error.c_str());
        return 1;
    }
    long failed = 0;
    for (long i = 0; i < calls; ++i) {
        failed += rig.host.Collect() != 0 ? 1 : 0;
    }
    std::printf("bench_collect: %ld polling calls, %ld failed\n", calls, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Being set is enough, whatever the value, and this variable wins when both are set.
    if (std::getenv("FIELDLINK_BENCH_TRAP") != nullptr) {
        return TraceOneCallEach();
    }
    if (const char* polls = std::getenv("FIELDLINK_BENCH_POLLS")) {
        // atol gives 0 for text that is not a number, which means no polls and exit code 0.
        return PollOnly(std::atol(polls));
    }
    // Initialize takes the flags it knows out of argv, so what is left over is reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report();
    return 0;
}
