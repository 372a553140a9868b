// Any configuration blob: set-up, planning, an address change and one
// collection step on whatever the driver accepted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "plugin/driver.h"
#include "testbed/memory_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testbed::MemoryRtdb database;
    static testbed::MemoryStation station(1); // tables are large; state across runs is harmless
    IDeviceCtrl* driver = CreateDeviceCtrl("fuzz", &database);
    if (driver->InitDevice(data, static_cast<int>(size)) == 0) {
        const auto* core = static_cast<OrvaDrivers::Driver*>(driver);
        std::vector<int> references(core->GetChannels().size(), 1);
        const int count = static_cast<int>(references.size());
        driver->ChannelRefChange(references.data(), count);
        driver->UpdataCommunication(&station);
        const int offset = size > 0 ? static_cast<int8_t>(data[size - 1]) : 0;
        driver->SetChannelAddress(0, offset);
        driver->SetChannelAddress(count - 1, -offset);
        for (int step = 0; step < 3; ++step) {
            driver->CollectDevData(references.data(), count);
        }
        int one = 1;
        driver->WriteChannel(0, DT_INT, &one);
    }
    driver->CleanupDevice();
    DestroyDeviceCtrl(driver);
    return 0;
}
