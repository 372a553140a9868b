// Heap held by one configured driver with 1 000 channels, counted from
// CreateDeviceCtrl to the planned blocks (InitDevice, UpdataCommunication,
// ChannelRefChange), and heap allocations per polling call once every block
// has been read a few times.

#include <cstdio>
#include <vector>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "bench/heap_hook.h"
#include "bench/summary.h"
#include "testbed/memory_station.h"

namespace {

// Also the divisor for the bytes per channel, so the device must be built with this same count.
constexpr int kChannels = 1000;
constexpr uint32_t kSeed = 7;
// These rounds let buffers grow to their working size before allocations are counted; the
// steady-state figure leaves them out.
constexpr int kWarmUpRounds = 3;
constexpr int kCountedRounds = 20;

} // namespace

// Takes a heap snapshot after each step of the driver's life and works everything out afterwards.
// Printing waits until the last snapshot, because the first output may itself allocate a buffer
// and would be charged to the driver.
int main() {
    using bench::Aim;
    using bench::Format;

    // Everything the host owns exists before counting starts.
    const testbed::BlobDevice device = bench::ScatteredDevice(kChannels, kSeed);
    const testbed::Bytes blob = testbed::WriteBlob(device);
    testbed::MemoryRtdb database;
    bench::ConfigureChannels(database, device.channels);
    testbed::MemoryStation station(device.property.station);
    // A 1 for each channel marks it as referenced, so planning and polling cover the whole device.
    std::vector<int> references(device.channels.size(), 1);

    // All later figures are differences from this snapshot, so whatever is allocated from here on
    // counts as the driver's.
    const HeapSnapshot before = HeapNow();
    IDeviceCtrl* driver = CreateDeviceCtrl("bench", &database);
    const HeapSnapshot created = HeapNow();
    const int init = driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
    const HeapSnapshot configured = HeapNow();
    driver->UpdataCommunication(&station);
    const HeapSnapshot attached = HeapNow();
    driver->ChannelRefChange(references.data(), static_cast<int>(references.size()));
    const HeapSnapshot planned = HeapNow();

    // The cast holds only because the factory's object really is a Driver. The list is bound by
    // reference: a copy would allocate between two snapshots and lose the capacity read further
    // down.
    const auto& blocks = static_cast<OrvaDrivers::Driver*>(driver)->GetBlocks();
    // One polling call handles one block, so this many calls make a round. The number is copied
    // because it is still printed after the driver is gone.
    const int calls_per_round = static_cast<int>(blocks.size());
    int failures = 0;
    for (int i = 0; i < kWarmUpRounds * calls_per_round; ++i) {
        driver->CollectDevData(references.data(), static_cast<int>(references.size()));
    }
    const HeapSnapshot warm = HeapNow();
    // With 12 blocks that is 20 * 12 = 240 counted calls, after 3 * 12 = 36 to warm up.
    const int calls = kCountedRounds * calls_per_round;
    for (int i = 0; i < calls; ++i) {
        failures +=
            driver->CollectDevData(references.data(), static_cast<int>(references.size())) != 0 ? 1
                                                                                                : 0;
    }
    const HeapSnapshot polled = HeapNow();
    // Read before the driver is destroyed, since blocks refers to a list the driver owns.
    const size_t block_room = blocks.capacity();
    DestroyDeviceCtrl(driver);
    const HeapSnapshot destroyed = HeapNow();

    const auto held = [&before](const HeapSnapshot& now) {
        return now.bytes_held - before.bytes_held;
    };
    // Taken from the snapshot after planning, so memory gained during polling is not part of this
    // figure.
    const int64_t bytes = held(planned);
    // A plan without blocks makes no calls, and the test avoids dividing by zero. Six allocations
    // in 240 calls would give 0.025, which already misses the aim.
    const double per_call =
        calls > 0 ? static_cast<double>(polled.allocations - warm.allocations) / calls : 0;
    std::printf("\nOne driver, %d channels over 4 areas, %d blocks planned (InitDevice %d):\n",
                kChannels, calls_per_round, init);
    std::printf("  heap held after CreateDeviceCtrl   %8lld bytes\n",
                static_cast<long long>(held(created)));
    std::printf("  heap held after InitDevice         %8lld bytes\n",
                static_cast<long long>(held(configured)));
    std::printf("  heap held after UpdataCommunication%8lld bytes\n",
                static_cast<long long>(held(attached)));
    std::printf("  heap held after ChannelRefChange   %8lld bytes (%.0f per channel), %llu "
                "allocations on the way\n",
                static_cast<long long>(bytes), static_cast<double>(bytes) / kChannels,
                static_cast<unsigned long long>(planned.allocations - before.allocations));
    std::printf("  the blob itself is %zu bytes; the channel list alone is %zu bytes\n",
                blob.size(), device.channels.size() * sizeof(OrvaDrivers::Channel));
    // Capacity is used and not size, because the room reserved beyond the final blocks is also
    // held on the heap.
    std::printf("  the block list holds %zu blocks in room for %zu (%zu bytes of records; the "
                "room left over is the first planning pass's)\n",
                static_cast<size_t>(calls_per_round), block_room,
                block_room * sizeof(OrvaDrivers::CollectDynBlock));
    std::printf("  steady state: %d polling calls (%d rounds), %.3f allocations per call, %d "
                "failed\n",
                calls, kCountedRounds, per_call, failures);
    std::printf("  heap held after DestroyDeviceCtrl  %8lld bytes (0: nothing left behind)\n",
                static_cast<long long>(held(destroyed)));

    bench::SummaryRow("heap bytes per 1000-channel driver",
                      Format("%lld bytes (%.0f per channel)", static_cast<long long>(bytes),
                             static_cast<double>(bytes) / kChannels),
                      "-", Aim::kNone);
    // Zero allocations count only if no call failed, as a failed call may have done less than a
    // full read. The comparison with 0.0 is exact, because zero divided by the calls is exactly
    // zero.
    bench::SummaryRow("allocations per polling call (1000 channels, all blocks)",
                      Format("%.3f", per_call), "aim 0",
                      per_call == 0.0 && failures == 0 ? Aim::kMet : Aim::kMissed);
    bench::SummaryRow("heap left after DestroyDeviceCtrl",
                      Format("%lld bytes", static_cast<long long>(held(destroyed))), "aim 0",
                      held(destroyed) == 0 ? Aim::kMet : Aim::kMissed);
    return 0;
}
