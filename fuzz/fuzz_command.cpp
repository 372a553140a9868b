// Any command text, on a configured driver whose station answers every
// request well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "testbed/memory_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testbed::Bytes blob = testbed::WriteBlob(fuzzhost::FuzzDevice());
    testbed::MemoryRtdb database;
    fuzzhost::CreateVariables(database);
    static testbed::MemoryStation station(1); // tables are large; state across runs is harmless
    IDeviceCtrl* driver = CreateDeviceCtrl("fuzz", &database);
    driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
    driver->UpdataCommunication(&station);
    // The host passes a NUL-terminated text; the input may hold NULs of its own.
    const std::string text(reinterpret_cast<const char*>(data), size);
    driver->DevIOCtrl(text.c_str());
    DestroyDeviceCtrl(driver);
    return 0;
}
