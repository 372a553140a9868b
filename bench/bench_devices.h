#pragma once

// The devices the benchmarks run: built with the blob writer, so that they
// need nothing but the plug-in.

#include <cstdint>

#include "testbed/blob_writer.h"

namespace bench {

// One holding-register area of 16-bit registers (area kind 9), read with
// function 3, written with 6, at most 125 registers a request; wide values go
// out as two single-register writes (register_multi_write 2). Its 60 channels
// (numeric codes 83 to 89 and bits 0 to 15) fill registers 0 to 124, so the
// driver plans exactly one 125-register block.
testbed::BlobDevice OneFullBlockDevice();
constexpr int kFullBlockRegisters = 125;
// A 32-bit unsigned channel of that device.
int FullBlockU32Channel(const testbed::BlobDevice& device);

// The mixed workload: 95 channels in registers 0 to 124 of one holding
// register area, read as one block: a 32-byte text, then 16-bit values
// (unsigned, signed, BCD), 32-bit values (unsigned, signed, BCD, float) and
// bits of registers, in three byte orders (16-bit 21, 32-bit 4321, floats
// 3412).
testbed::BlobDevice MixedBlockDevice();
constexpr int kMixedChannels = 95;
constexpr int kMixedRegisters = 125;
constexpr int kMixedTextRegisters = 16;

// The floor workloads: 125 unsigned 16-bit channels filling registers 0 to
// 124 of one holding-register area, and 2000 coil channels filling coils 0 to
// 1999 of one coil area; each is read as one block of the protocol's largest
// read.
testbed::BlobDevice U16BlockDevice();
testbed::BlobDevice CoilBlockDevice();

// kTextChannels text channels of kTextRegisters registers each, back to back
// in one holding-register block, coded in the given string encoding (0
// GB18030, 1 UTF-16).
testbed::BlobDevice TextBlockDevice(uint8_t string_encoding);
constexpr int kTextChannels = 8;
constexpr int kTextRegisters = 8;

// Coils, discrete inputs, holding and input registers, with `count` channels
// spread over them at irregular gaps: mostly close together, now and then far
// apart. Channels are listed area by area in address order, as a configuration
// tool writes them. The same seed gives the same device on every machine.
testbed::BlobDevice ScatteredDevice(int count, uint32_t seed);

// Deterministic pseudo-random numbers (the standard distributions differ
// between library implementations).
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    uint32_t Below(uint32_t bound) { return Next() % bound; }

private:
    uint32_t state_;
};

} // namespace bench
