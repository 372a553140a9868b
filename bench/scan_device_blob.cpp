// Writes the device of the scan-rate comparison as a configuration blob: the
// mixed workload of 95 channels in holding registers 0 to 124 of station 1,
// which the driver reads as one block (one request per polling call).
//
//   scan_device_blob OUT.blob

#include <cstdio>

#include "bench/bench_devices.h"
#include "testbed/blob_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.blob\n", argv[0]);
        return 2;
    }
    const testbed::BlobDevice device = bench::MixedBlockDevice();
    const testbed::Bytes blob = testbed::WriteBlob(device);
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(blob.data(), 1, blob.size(), out) != blob.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
