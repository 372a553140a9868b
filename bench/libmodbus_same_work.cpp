// libmodbus doing the driver's work on the mixed workload, for callgrind's
// comparison on the pty: read the 125 registers, decode every channel of
// bench::MixedBlockDevice (the text, BCD, the three byte orders, the bits)
// and store each into the same in-memory database, with a type query per
// channel, as the driver does through IHostRtdb. Counted inside
// ReadAndStore.
//
//   libmodbus_same_work PORT BAUD SECONDS
//
// Last line: "libmodbus_same_work: N transactions, E errors in S s = R /s".

#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "bench/mixed_work.h"

// One transaction and the decoding of its 125 registers; false when the read failed.
__attribute__((noinline)) bool ReadAndStore(modbus_t* link, const testbed::BlobDevice& device,
                                            IHostRtdb& database, std::string& text) {
    uint16_t registers[bench::kMixedRegisters];
    if (modbus_read_registers(link, 0, bench::kMixedRegisters, registers) !=
        bench::kMixedRegisters) {
        return false;
    }
    bench::StoreMixedChannels(registers, device, database, text);
    return true;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT BAUD SECONDS\n", argv[0]);
        return 2;
    }
    modbus_t* link = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    if (link == nullptr || modbus_set_slave(link, 1) != 0 || modbus_connect(link) != 0) {
        std::fprintf(stderr, "%s: %s: cannot open\n", argv[0], argv[1]);
        return 1;
    }
    modbus_set_response_timeout(link, 1, 0);
    const testbed::BlobDevice device = bench::MixedBlockDevice();
    testbed::MemoryRtdb database;
    bench::ConfigureChannels(database, device.channels);
    IHostRtdb& host = bench::Opaque(database);
    std::string text;
    text.reserve(64);
    long transactions = 0;
    long errors = 0;
    const auto begin = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        if (ReadAndStore(link, device, host, text)) {
            ++transactions;
        } else {
            ++errors;
            modbus_flush(link);
        }
        elapsed = std::chrono::steady_clock::now() - begin;
    } while (elapsed.count() < std::atof(argv[3]));
    modbus_close(link);
    modbus_free(link);
    std::printf("libmodbus_same_work: %ld transactions, %ld errors in %.3f s = %.1f /s\n",
                transactions, errors, elapsed.count(),
                static_cast<double>(transactions) / elapsed.count());
    return 0;
}
