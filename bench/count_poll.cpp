// One polling call of a workload, for callgrind's instruction counts: the
// shipped plug-in (loaded with dlopen) polling an in-memory station, counted
// inside CollectDevData less the station's answers; or the floor of the host
// interface on the same reply, counted inside FloorPoll: the reply copied
// once, its CRC by the driver's own tables (the fastest here), then a type
// query and a store per channel.
//
//   count_poll mixed|u16|coils driver|floor POLLS [PLUGIN]
//
// Workloads: the 95 mixed channels of one 125-register block, 125 unsigned
// 16-bit registers, 2000 coils. Last line: "count_poll: N polls, E failed,
// digest D", D a digest of the stored values.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h> // the warm-up left out of callgrind's count
#else
#define CALLGRIND_ZERO_STATS
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "bench/mixed_work.h"
#include "protocol/crc16.h"
#include "records/modbus.h"
#include "testbed/memory_station.h"

namespace {

using namespace OrvaDrivers;

// FIELDLINK_WARM_UP_POLLS may lower it where every instruction is logged.
int WarmUpCalls() {
    const char* set = std::getenv("FIELDLINK_WARM_UP_POLLS");
    return set != nullptr ? std::atoi(set) : 50;
}

// The address range of the executable segment of the loaded object whose
// path ends in `name`, for counters that see only addresses.
struct CodeRange {
    const char* name = nullptr;
    uintptr_t low = 0;
    uintptr_t high = 0;
};

int FindCode(dl_phdr_info* info, size_t, void* data) {
    auto* range = static_cast<CodeRange*>(data);
    const size_t length = std::strlen(info->dlpi_name);
    const size_t wanted = std::strlen(range->name);
    if (length < wanted || std::strcmp(info->dlpi_name + length - wanted, range->name) != 0) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            range->low = info->dlpi_addr + segment.p_vaddr;
            range->high = range->low + segment.p_memsz;
            return 1;
        }
    }
    return 0;
}

// Where the plug-in's code lies, and the entry of the soft-float
// integer-to-double conversion where there is one.
void PrintCodeMap(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    CodeRange range;
    range.name = name.c_str();
    dl_iterate_phdr(FindCode, &range);
    std::printf("count_poll: plug-in code 0x%lx 0x%lx\n", static_cast<unsigned long>(range.low),
                static_cast<unsigned long>(range.high));
    if (void* convert = dlsym(RTLD_DEFAULT, "__aeabi_i2d")) {
        std::printf("count_poll: __aeabi_i2d 0x%lx\n",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(convert)));
    }
}

enum class Workload { kMixed, kU16, kCoils };

struct Rig {
    Workload workload = Workload::kMixed;
    testbed::BlobDevice device;
    testbed::MemoryStation station{1};
    uint8_t function = modbus::kReadHoldingRegisters;
    int units = 0;
};

// The station of scan_rate.sh for the mixed workload: a text, then BCD
// digits in every nibble, so that every value decodes; counting patterns for
// the others.
void Fill(Rig& rig) {
    const char text[] = "Pump station 7, north side - ok.";
    for (int i = 0; i < bench::kMixedRegisters; ++i) {
        auto& word = rig.station.holding[static_cast<size_t>(i)];
        if (rig.workload == Workload::kMixed) {
            word = i < bench::kMixedTextRegisters
                       ? static_cast<uint16_t>(static_cast<uint8_t>(text[2 * i]) << 8 |
                                               static_cast<uint8_t>(text[2 * i + 1]))
                       : static_cast<uint16_t>((i * 7 % 10) << 12 | (i * 3 % 10) << 8 |
                                               ((i + 1) % 10) << 4 | (i * 9 % 10));
        } else {
            word = static_cast<uint16_t>(i * 613 + 11);
        }
    }
    for (int i = 0; i < modbus::kMaxReadBits; ++i) {
        rig.station.coils[static_cast<size_t>(i)] = (i % 3 == 0 || i % 7 == 1) ? 1 : 0;
    }
}

// The floor of one poll on a reply already received: false when its CRC fails.
__attribute__((noinline)) bool FloorPoll(const Rig& rig, const unsigned char* canned, int length,
                                         unsigned char* buffer, IHostRtdb& database,
                                         std::string& text) {
    std::memcpy(buffer, canned, static_cast<size_t>(length));
    if (ModbusCrc(buffer, length - 2) !=
        static_cast<uint16_t>(buffer[length - 2] | buffer[length - 1] << 8)) {
        return false;
    }
    const unsigned char* data = buffer + 3;
    if (rig.workload == Workload::kCoils) {
        for (int i = 0; i < rig.units; ++i) {
            bench::StoreAsTyped(database, i, (data[i >> 3] >> (i & 7)) & 1);
        }
    } else if (rig.workload == Workload::kU16) {
        for (int i = 0; i < rig.units; ++i) {
            bench::StoreAsTyped(database, i, data[2 * i] << 8 | data[2 * i + 1]);
        }
    } else {
        uint16_t registers[bench::kMixedRegisters];
        for (int i = 0; i < bench::kMixedRegisters; ++i) {
            registers[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
        }
        bench::StoreMixedChannels(registers, rig.device, database, text);
    }
    return true;
}

// A digest of every stored value, so that the driver's run and the floor's
// can be seen to store the same (a text up to its first zero byte: the
// driver keeps the zero bytes its conversion room ends with).
unsigned long Digest(const testbed::MemoryRtdb& database, size_t channels) {
    unsigned long digest = 0;
    for (size_t i = 0; i < channels; ++i) {
        const testbed::MemoryRtdb::Slot* slot = database.Channel(static_cast<int>(i));
        if (slot == nullptr) {
            continue;
        }
        const unsigned long value = slot->type == DT_INT ? static_cast<unsigned int>(slot->integer)
                                    : slot->type == DT_DOUBLE
                                        ? static_cast<unsigned long>(slot->number * 1000)
                                        : std::hash<std::string>{}(std::string(slot->text.c_str()));
        digest = digest * 1000003u + value;
    }
    return digest;
}

// The station's reply to the workload's one read.
std::vector<unsigned char> CannedReply(Rig& rig) {
    unsigned char request[8] = {1,
                                rig.function,
                                0,
                                0,
                                static_cast<unsigned char>(rig.units >> 8),
                                static_cast<unsigned char>(rig.units & 0xFF),
                                0,
                                0};
    const uint16_t crc = ModbusCrc(request, 6);
    request[6] = static_cast<unsigned char>(crc & 0xFF);
    request[7] = static_cast<unsigned char>(crc >> 8);
    int length = sizeof request;
    rig.station.SendData(request, length, 0);
    std::vector<unsigned char> reply(512);
    int wanted = static_cast<int>(reply.size());
    const int got = rig.station.RecvDataByLength(reply.data(), wanted, 0);
    reply.resize(static_cast<size_t>(got > 0 ? got : 0));
    return reply;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s mixed|u16|coils driver|floor POLLS [PLUGIN]\n", argv[0]);
        return 2;
    }
    Rig rig;
    const std::string workload = argv[1];
    if (workload == "mixed") {
        rig.device = bench::MixedBlockDevice();
        rig.units = bench::kMixedRegisters;
    } else if (workload == "u16") {
        rig.workload = Workload::kU16;
        rig.device = bench::U16BlockDevice();
        rig.units = modbus::kMaxReadRegisters;
    } else if (workload == "coils") {
        rig.workload = Workload::kCoils;
        rig.device = bench::CoilBlockDevice();
        rig.function = modbus::kReadCoils;
        rig.units = modbus::kMaxReadBits;
    } else {
        std::fprintf(stderr, "%s: no workload %s\n", argv[0], argv[1]);
        return 2;
    }
    Fill(rig);
    const bool floor = std::string(argv[2]) == "floor";
    if (!floor && std::string(argv[2]) != "driver") {
        std::fprintf(stderr, "%s: driver or floor, not %s\n", argv[0], argv[2]);
        return 2;
    }
    const long polls = std::atol(argv[3]);
    long failed = 0;
    if (floor) {
        testbed::MemoryRtdb database;
        bench::ConfigureChannels(database, rig.device.channels);
        const std::vector<unsigned char> canned = CannedReply(rig);
        std::vector<unsigned char> buffer(canned.size());
        std::string text;
        text.reserve(64);
        const int length = static_cast<int>(canned.size());
        IHostRtdb& host = bench::Opaque(database);
        if (length < 5) {
            std::fprintf(stderr, "%s: the station gave no reply\n", argv[0]);
            return 1;
        }
        for (int i = 0; i < WarmUpCalls(); ++i) {
            FloorPoll(rig, canned.data(), length, buffer.data(), host, text);
        }
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < polls; ++i) {
            failed += FloorPoll(rig, canned.data(), length, buffer.data(), host, text) ? 0 : 1;
        }
        std::printf("count_poll: %ld polls, %ld failed, digest %lx\n", polls, failed,
                    Digest(database, rig.device.channels.size()));
        return 0;
    }
    const std::string path = argc == 5 ? argv[4] : FIELDLINK_DEFAULT_PLUGIN;
    bench::HostedDriver host;
    std::string error;
    if (!host.Start(path, rig.device, rig.station, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    PrintCodeMap(path);
    for (int i = 0; i < WarmUpCalls(); ++i) {
        host.Collect();
    }
    CALLGRIND_ZERO_STATS;
    for (long i = 0; i < polls; ++i) {
        failed += host.Collect() != 0 ? 1 : 0;
    }
    std::printf("count_poll: %ld polls, %ld failed, digest %lx\n", polls, failed,
                Digest(host.database(), rig.device.channels.size()));
    return 0;
}
