#pragma once

#include <cstdint>
#include <vector>

namespace OrvaDrivers {

// How one item of a write block goes into its image, worked out once: the
// block is measured from these entries and then patched from the same ones.
struct ImagePatch {
    uint32_t item = 0;
    int64_t start = 0; // first image byte (of a bit: of its unit or coil's byte)
    int64_t bytes = 0; // bytes it changes; for a coil, 0
    int64_t unit = 0;  // a bit's place: its coil from the block's first
    bool bit = false;  // a bit of a register unit
};

// The entries of one block, kept by the builder so that a write allocates
// nothing once they have grown to its size.
using ImagePlan = std::vector<ImagePatch>;

} // namespace OrvaDrivers
