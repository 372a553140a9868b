/*
 * Builds the register and bit devices that the benchmarks poll or plan, as descriptions for the
 * blob writer. Each builder appends its areas first, then channels that name their area by index,
 * at addresses that overlap only where two bits share a register. The fixed layouts end exactly on
 * the last register or coil of their block, so a change to a pattern, channel count or size
 * constant means working out the others again. ScatteredDevice draws its layout from a seeded Lcg
 * instead.
 */
#include "bench/bench_devices.h"

#include <utility>

#include "records/modbus.h"
#include "regmap/data_type_codes.h"

namespace bench {

using namespace OrvaDrivers;

namespace {

// Tells wide codes by their numeric position, so it depends on the order of the code constants. A
// register bit such as 5 lies below the range and takes one register.
int32_t SpanOf(int32_t code) {
    return code >= kCodeU32 && code <= kCodeFloat ? 2 : 1;
}

// One area of the given kind, with a channel of `code` on each of its first
// `units` addresses.
testbed::BlobDevice FilledAreaDevice(testbed::BlobArea area, int32_t units, int32_t code) {
    testbed::BlobDevice device;
    device.areas.push_back(std::move(area));
    for (int32_t i = 0; i < units; ++i) {
        device.channels.push_back(testbed::MakeChannel(0, i, code));
    }
    return device;
}

} // namespace

testbed::BlobDevice OneFullBlockDevice() {
    testbed::BlobDevice device;
    device.property.timeout = 100;
    device.property.register_multi_write = 2;
    device.areas.push_back(testbed::SimpleArea("HR", 3, 6, 9, kFullBlockRegisters));
    // Ten channels per 14 registers of values; the addresses are stretched so
    // that the last 32-bit value ends at register 124. Every gap stays below
    // the analyzer's gap threshold, so all of them join one block.
    constexpr int32_t kCodes[] = {kCodeU16, -1,         kCodeU32, kCodeS16,   -1,
                                  kCodeS32, kCodeBcd16, -1,       kCodeBcd32, kCodeFloat};
    constexpr int32_t kChannels = 60;
    constexpr int32_t kLastAddress = kFullBlockRegisters - 2;
    for (int32_t i = 0; i < kChannels; ++i) {
        int32_t code = kCodes[i % 10];
        if (code < 0) {
            // Varies the bit from channel to channel: channel 1 gets bit 5, channel 4 bit 4,
            // channel 11 bit 7.
            code = (i * 5) % 16; // a bit of a 16-bit register
        }
        // Integer division sets neighbours 2 or 3 registers apart, so a 32-bit value never runs
        // into the next channel: channel 1 lands on 123 / 59 = 2. Channel 59 takes the tenth code,
        // a float, at 123.
        const int32_t address = i * kLastAddress / (kChannels - 1);
        device.channels.push_back(testbed::MakeChannel(0, address, code));
    }
    return device;
}

testbed::BlobDevice MixedBlockDevice() {
    testbed::BlobDevice device;
    device.property.timeout = 1000;
    device.property.word_format = 1;  // 21
    device.property.dword_format = 3; // 4321
    device.property.float_format = 2; // 3412
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9, kMixedRegisters));
    // The length is in bytes, two per register, so 16 registers hold 32.
    device.channels.push_back(testbed::MakeChannel(0, 0, kCodeText, 2 * kMixedTextRegisters));
    // code and registers it moves on by: two bits share a register
    struct Step {
        int32_t code;
        int32_t advance;
    };
    // One round of twelve steps moves on by 14 registers. An advance of 0 keeps the address for
    // the next step, which puts bits 3 and 11, and later 0 and 15, in one register.
    constexpr Step kPattern[] = {{kCodeU16, 1},   {3, 0},          {11, 1},         {kCodeS16, 1},
                                 {kCodeBcd16, 1}, {kCodeU32, 2},   {0, 0},          {15, 1},
                                 {kCodeS32, 2},   {kCodeFloat, 2}, {kCodeBcd32, 2}, {kCodeU16, 1}};
    constexpr size_t kSteps = sizeof kPattern / sizeof kPattern[0];
    int32_t address = kMixedTextRegisters;
    // The text is already channel 0, so 94 channels follow: seven full rounds (98 registers) and
    // ten more steps. The last is a float at 16 + 98 + 9 = 123, which ends at register 124.
    for (size_t i = 0; device.channels.size() < kMixedChannels; ++i) {
        const Step& step = kPattern[i % kSteps];
        device.channels.push_back(testbed::MakeChannel(0, address, step.code));
        address += step.advance;
    }
    return device;
}

testbed::BlobDevice U16BlockDevice() {
    return FilledAreaDevice(testbed::SimpleArea("HR", 3, 16, 9, modbus::kMaxReadRegisters),
                            modbus::kMaxReadRegisters, kCodeU16);
}

testbed::BlobDevice CoilBlockDevice() {
    return FilledAreaDevice(testbed::SimpleArea("CO", 1, 15, 0, modbus::kMaxReadBits),
                            modbus::kMaxReadBits, kCodeBitOfBitArea);
}

// Gives the index of the first match, or -1 without one. For OneFullBlockDevice that is channel 2,
// at address 2 * 123 / 59 = 4.
int FullBlockU32Channel(const testbed::BlobDevice& device) {
    for (size_t i = 0; i < device.channels.size(); ++i) {
        if (device.channels[i].data_type == kCodeU32) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

testbed::BlobDevice TextBlockDevice(uint8_t string_encoding) {
    testbed::BlobDevice device;
    device.property.timeout = 100;
    device.property.string_encoding = string_encoding;
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9, kTextChannels * kTextRegisters));
    for (int32_t i = 0; i < kTextChannels; ++i) {
        // Channel 7 starts at register 56 and its 16 bytes end at 63, the last of the area's 64.
        device.channels.push_back(
            testbed::MakeChannel(0, i * kTextRegisters, kCodeText, 2 * kTextRegisters));
    }
    return device;
}

testbed::BlobDevice ScatteredDevice(int count, uint32_t seed) {
    testbed::BlobDevice device;
    device.property.timeout = 100;
    device.areas.push_back(testbed::SimpleArea("CO", 1, 15, 0, 800));
    device.areas.push_back(testbed::SimpleArea("DI", 2, 255, 0, 800));
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9, 120));
    device.areas.push_back(testbed::SimpleArea("IR", 4, 255, 9, 120));
    // The four areas share this one sequence, so adding, dropping or reordering a draw changes the
    // layout that follows it.
    Lcg random(seed);
    constexpr int32_t kRegisterCodes[] = {kCodeU16, kCodeS16, kCodeU32, kCodeS32, kCodeFloat, 5};
    for (int32_t area = 0; area < 4; ++area) {
        const bool bits = area < 2;
        // The remainder goes to the first areas: a count of 10 gives shares of 3, 3, 2 and 2.
        const int share = count / 4 + (area < count % 4 ? 1 : 0);
        int32_t address = static_cast<int32_t>(random.Below(50));
        for (int n = 0; n < share; ++n) {
            const int32_t code = bits ? kCodeBitOfBitArea : kRegisterCodes[random.Below(6)];
            device.channels.push_back(testbed::MakeChannel(area, address, code));
            // three gaps in four are short, the rest up to 60 units
            const uint32_t roll = random.Below(4);
            const int32_t gap = static_cast<int32_t>(roll < 3 ? random.Below(4) : random.Below(60));
            // The gap counts from the end of the channel: after a U32 at 10, a gap of 0 puts the
            // next one at 12.
            address += (bits ? 1 : SpanOf(code)) + gap;
        }
    }
    return device;
}

} // namespace bench
