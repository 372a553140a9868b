// The driver alone on a serial line, for the scan-rate comparison: the same
// device as scan_device_blob (the 95 mixed channels of one 125-register
// block), on the shipped plug-in loaded with dlopen, polled by CollectDevData
// in a loop for a number of seconds over the tools' serial line, after a
// warm-up, without the command line's printing between calls.
//
//   scan_driver PORT BAUD SECONDS [PLUGIN]
//
// Last line: "scan_driver: N transactions, E errors in S s = R /s"; the line
// before it gives the CPU time (user and system) per transaction.

#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h> // the warm-up left out of callgrind's count
#else
#define CALLGRIND_ZERO_STATS
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "tools/serial/link_settings.h"
#include "tools/serial/serial_line.h"

namespace {

constexpr int kWarmUpCalls = 50;

// User and system time of the process so far, in seconds.
void CpuSeconds(double& user, double& system) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    user = static_cast<double>(usage.ru_utime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    system = static_cast<double>(usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s PORT BAUD SECONDS [PLUGIN]\n", argv[0]);
        return 2;
    }
    fieldlink_tools::LinkSettings link;
    link.baud_index = fieldlink_tools::BaudIndexOf(std::atoi(argv[2]));
    const double seconds = std::atof(argv[3]);
    fieldlink_tools::SerialLine line;
    std::string error;
    if (link.baud_index < 0 || !line.Open(argv[1], link, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0],
                     link.baud_index < 0 ? "baud rate not in the link table" : error.c_str());
        return 1;
    }
    const std::string path = argc == 5 ? argv[4] : FIELDLINK_DEFAULT_PLUGIN;
    bench::HostedDriver host;
    if (!host.Start(path, bench::MixedBlockDevice(), line, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    // the first calls fill the caches and the line's buffers: not counted
    for (int i = 0; i < kWarmUpCalls; ++i) {
        host.Collect();
    }
    CALLGRIND_ZERO_STATS;

    long transactions = 0;
    long errors = 0;
    double user_begin = 0;
    double system_begin = 0;
    CpuSeconds(user_begin, system_begin);
    const auto begin = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        if (host.Collect() == 0) {
            ++transactions;
        } else {
            ++errors;
        }
        elapsed = std::chrono::steady_clock::now() - begin;
    } while (elapsed.count() < seconds);
    double user = 0;
    double system = 0;
    CpuSeconds(user, system);
    const double per = transactions > 0 ? 1e6 / static_cast<double>(transactions) : 0.0;
    user = (user - user_begin) * per;
    system = (system - system_begin) * per;
    std::printf("scan_driver: CPU %.1f us per transaction (user %.1f, system %.1f)\n",
                user + system, user, system);
    std::printf("scan_driver: %ld transactions, %ld errors in %.3f s = %.1f /s\n", transactions,
                errors, elapsed.count(), static_cast<double>(transactions) / elapsed.count());
    return 0;
}
