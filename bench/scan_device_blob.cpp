// Writes the device of the scan-rate comparison as a configuration blob: 100
// holding registers 0 to 99 of station 1, one 16-bit channel each, which the
// driver reads as one block (one request per polling call).
//
//   scan_device_blob OUT.blob

#include <cstdio>

#include "regmap/data_type_codes.h"
#include "testbed/blob_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.blob\n", argv[0]);
        return 2;
    }
    constexpr int kRegisters = 100;
    testbed::BlobDevice device;
    device.property.timeout = 1000;
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9, 125));
    for (int i = 0; i < kRegisters; ++i) {
        device.channels.push_back(testbed::MakeChannel(0, i, OrvaDrivers::kCodeU16));
    }
    const testbed::Bytes blob = testbed::WriteBlob(device);
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(blob.data(), 1, blob.size(), out) != blob.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
