// A hostile station: every reply is the fuzzer's bytes, through collection,
// channel writes of every code and script commands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"

// The device and its blob are built once and only read afterwards. Database, line and driver are
// new for each input, so nothing these objects hold carries over from one run to the next. When
// the input runs out, the remaining requests meet silence.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testbed::BlobDevice device = fuzzhost::FuzzDevice();
    static const testbed::Bytes blob = testbed::WriteBlob(device);
    testbed::MemoryRtdb database;
    fuzzhost::CreateVariables(database);
    for (size_t i = 0; i < device.channels.size(); ++i) {
        // Channels 0, 3, 6 and so on hold doubles and the others integers, so collected values are
        // stored through both types.
        database.ConfigureChannel(static_cast<int>(i), i % 3 == 0 ? DT_DOUBLE : DT_INT);
    }
    fuzzhost::FuzzLine line(data, size);
    IDeviceCtrl* driver = CreateDeviceCtrl("fuzz", &database);
    driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
    std::vector<int> references = fuzzhost::AllReferenced(device);
    const int count = static_cast<int>(references.size());
    driver->ChannelRefChange(references.data(), count);
    driver->UpdataCommunication(&line);
    for (int step = 0; step < 8; ++step) {
        driver->CollectDevData(references.data(), count);
    }
    double value = 1234.5;
    char text[] = "AB";
    for (int channel = 0; channel < count; ++channel) {
        // The value travels as an untyped pointer, so the type given must match the object behind
        // it.
        driver->WriteChannel(channel, DT_DOUBLE, &value);
    }
    driver->WriteChannel(13, DT_TEXT, text);
    for (const char* command :
         {"readp(HR,0,WUB,3,a,b,c,rc)", "read(CO,0,BT00=a)", "readblock(HR,0,[WUB][DF],2,s,rc)",
          "writep(HR,0,DUB,2,5,6)", "writep(HB,3,BT02,2,1,0)", "write(CO,2,BT00=1)"}) {
        driver->DevIOCtrl(command);
    }
    DestroyDeviceCtrl(driver);
    return 0;
}
