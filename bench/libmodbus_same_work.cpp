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
#include <cstring>
#include <string>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "regmap/data_type_codes.h"

namespace {

using namespace OrvaDrivers;

// Reads decimal digits from the nibbles, most significant first, so 0x1234 with 4 digits builds 1,
// 12, 123, 1234. Nibbles above 9 are not rejected: 0x1A with 2 digits gives 20.
uint32_t Bcd(uint32_t value, int digits) {
    uint32_t out = 0;
    for (int i = digits - 1; i >= 0; --i) {
        out = out * 10 + ((value >> (4 * i)) & 0xF);
    }
    return out;
}

// The shifts work on a promoted int; the cast drops what moved above bit 15, so 0x1234 becomes
// 0x3412.
uint16_t Swap16(uint16_t word) {
    return static_cast<uint16_t>((word << 8) | (word >> 8));
}

// A double holds each 16-bit, 32-bit and float value the decoder passes in exactly, so one
// parameter type serves them all. The type starts as DT_INT, which is what applies if the query
// leaves it unset; the int branch cuts off any fraction.
void Store(testbed::MemoryRtdb& database, int channel, double value) {
    DATATYPE type = DT_INT;
    database.GetValueTypeByChannel(channel, type);
    if (type == DT_INT) {
        database.SetValueByChannel(channel, static_cast<int>(value));
    } else {
        database.SetValueByChannel(channel, value);
    }
}

} // namespace

// One transaction and the decoding of its 125 registers; false when the read failed.
__attribute__((noinline)) bool ReadAndStore(modbus_t* link, const testbed::BlobDevice& device,
                                            testbed::MemoryRtdb& database, std::string& text) {
    uint16_t registers[bench::kMixedRegisters];
    // A short or failed read returns before anything is stored, so the database keeps the values
    // of the last good transaction.
    if (modbus_read_registers(link, 0, bench::kMixedRegisters, registers) !=
        bench::kMixedRegisters) {
        return false;
    }
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        const int index = static_cast<int>(i);
        // The read starts at register 0, so a channel's address is directly its offset in the
        // array.
        const uint16_t* at = registers + channel.address;
        const uint16_t word = Swap16(at[0]);                                               // 21
        // Both the registers and their bytes arrive low part first: 0x7856 then 0x3412 gives
        // 0x12345678. The cast comes before the shift because a uint16_t would be promoted to a
        // signed int.
        const uint32_t dword = static_cast<uint32_t>(Swap16(at[1])) << 16 | Swap16(at[0]); // 4321
        const int code = channel.data_type;
        // Bit codes form a range, the other codes are matched one by one, and a code without a
        // branch stores nothing. The remainder by 16 is the bit number in the swapped word, so bit
        // 0 is bit 8 of the register as received.
        if (code <= kCodeLastBit) {
            Store(database, index, (word >> (code % 16)) & 1);
        } else if (code == kCodeU16) {
            Store(database, index, word);
        } else if (code == kCodeS16) {
            // The cast brings back the sign before widening to double: 0xFFFF is stored as -1, not
            // 65535.
            Store(database, index, static_cast<int16_t>(word));
        } else if (code == kCodeBcd16) {
            Store(database, index, Bcd(word, 4));
        } else if (code == kCodeU32) {
            Store(database, index, dword);
        } else if (code == kCodeS32) {
            Store(database, index, static_cast<int32_t>(dword));
        } else if (code == kCodeBcd32) {
            Store(database, index, Bcd(dword, 8));
        } else if (code == kCodeFloat) {
            // Only the register order is reversed here, so the unswapped words are used: 0x0000
            // then 0x3F80 gives 0x3F800000, which is 1.0.
            const uint32_t bits = static_cast<uint32_t>(at[1]) << 16 | at[0]; // 3412
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            Store(database, index, value);
        } else if (code == kCodeText) {
            // Clearing keeps the capacity main reserved, so texts of up to 64 characters need no
            // allocation inside the measured function.
            text.clear();
            for (int k = 0; k < channel.string_length; ++k) {
                // Each register holds two characters, high byte first: 0x4142 adds A, then B. A
                // zero byte ends the text before string_length is reached.
                const uint16_t pair = at[k / 2];
                const char c = static_cast<char>(k % 2 == 0 ? pair >> 8 : pair & 0xFF);
                if (c == '\0') {
                    break;
                }
                text += c;
            }
            // Text goes straight to the database, without the type query that Store makes.
            database.SetValueByChannel(index, text);
        }
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT BAUD SECONDS\n", argv[0]);
        return 2;
    }
    modbus_t* link = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    // The order matters: the null test must come before the calls that use link.
    if (link == nullptr || modbus_set_slave(link, 1) != 0 || modbus_connect(link) != 0) {
        std::fprintf(stderr, "%s: %s: cannot open\n", argv[0], argv[1]);
        return 1;
    }
    // One second and no microseconds: a lost reply holds up the loop for about that long and then
    // counts as an error.
    modbus_set_response_timeout(link, 1, 0);
    const testbed::BlobDevice device = bench::MixedBlockDevice();
    testbed::MemoryRtdb database;
    bench::ConfigureChannels(database, device.channels);
    std::string text;
    text.reserve(64);
    long transactions = 0;
    long errors = 0;
    const auto begin = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        if (ReadAndStore(link, device, database, text)) {
            ++transactions;
        } else {
            ++errors;
            // Drops received bytes that were not read, so the rest of a bad reply is not taken for
            // the start of the next one.
            modbus_flush(link);
        }
        // The clock is read after the transaction, so at least one runs and the last is never cut
        // short.
        elapsed = std::chrono::steady_clock::now() - begin;
    } while (elapsed.count() < std::atof(argv[3]));
    modbus_close(link);
    modbus_free(link);
    // The elapsed time includes failed reads, so timeouts lower the printed rate.
    std::printf("libmodbus_same_work: %ld transactions, %ld errors in %.3f s = %.1f /s\n",
                transactions, errors, elapsed.count(),
                static_cast<double>(transactions) / elapsed.count());
    return 0;
}
