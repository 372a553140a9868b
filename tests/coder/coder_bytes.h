#pragma once

#include <vector>

#include "coder/datacoder.h"

namespace coder_test {

using Bytes = std::vector<unsigned char>;

// The bytes the coder holds, from the first held one to the end.
inline Bytes Held(OrvaDrivers::DataCoder& coder) {
    unsigned char* bytes = nullptr;
    const int size = coder.GetOutputBuffer(bytes);
    return size > 0 ? Bytes(bytes, bytes + size) : Bytes();
}

// Offset of the first held byte from the start of the storage; moves every
// position to the start, so call it last.
inline long HeldOffsetThenReset(OrvaDrivers::DataCoder& coder) {
    unsigned char* held = nullptr;
    coder.GetOutputBuffer(held);
    unsigned char* start = nullptr;
    coder.GetInputBuffer(start, 0);
    return static_cast<long>(held - start);
}

inline Bytes Pattern(unsigned count, unsigned char first = 0) {
    Bytes bytes(count);
    for (unsigned i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(first + i);
    }
    return bytes;
}

} // namespace coder_test
