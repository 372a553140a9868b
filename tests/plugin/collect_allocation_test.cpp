#include <gtest/gtest.h>

#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/allocation_counter.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

TEST(CollectAllocation, SteadyPollingAllocatesNothing) {
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, 9, 10));
    device.areas.push_back(SimpleArea("CO", 1, 15, 0, 16));
    const int codes[] = {kCodeU16, kCodeS32, kCodeFloat, kCodeBcd16, 3};
    for (int base : {0, 100}) {
        for (int i = 0; i < 5; ++i) {
            device.channels.push_back(MakeChannel(0, base + 2 * i, codes[i]));
        }
    }
    device.channels.push_back(MakeChannel(1, 5, kCodeBitOfBitArea));
    device.channels.push_back(MakeChannel(1, 9, kCodeBitOfBitArea));
    MemoryStation station(1);
    station.holding[0] = 0x1234;
    station.coils[9] = 1;
    Rig rig;
    rig.Start(device, station, DT_DOUBLE);
    const std::vector<int> references = rig.References();
    ASSERT_GE(rig.driver->GetBlocks().size(), 3u);

    for (int i = 0; i < 10; ++i) { // warm-up: every block once at least
        ASSERT_EQ(rig.Collect(references), kResultDone);
    }
    const long requests = station.requests;
    const long before = fieldlink_test::AllocationCount();
    for (int i = 0; i < 30; ++i) {
        rig.Collect(references);
    }
    EXPECT_EQ(fieldlink_test::AllocationCount() - before, 0);
    EXPECT_EQ(station.requests, requests + 30);
    EXPECT_EQ(rig.db.Channel(0)->number, 0x1234);
    EXPECT_EQ(rig.db.Channel(11)->number, 1);
}

} // namespace
} // namespace plugin_test
