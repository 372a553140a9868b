#pragma once

#include <cstdint>
#include <string>

#include "host/hostkit_api.h"

namespace HK {
namespace utils {

// A byte buffer with one shared read/write position. Slot order is the
// binary interface of the host kit.
class IBuffer {
public:
    virtual ~IBuffer() = default;
    virtual void write(const unsigned char* bytes, uint64_t count) = 0;
    virtual bool read(unsigned char* target, uint64_t count) = 0;
    virtual uint64_t length() const = 0;
    virtual uint64_t set_length(uint64_t n) = 0;
    virtual uint64_t tell_write() const = 0;
    virtual uint64_t tell_read() const = 0;
    virtual uint64_t seek_write(uint64_t position) = 0;
    virtual uint64_t seek_read(uint64_t position) = 0;
    virtual unsigned char* data() = 0;
    virtual const unsigned char* data() const = 0;
};

// Reads one value at the buffer position and moves past it; false (and the
// target untouched) when the buffer holds too few bytes.
template <typename T> bool Deserialize(IBuffer* buffer, T& value);

// Text: a 32-bit little-endian byte count, then that many bytes. In libhostkit.
HOSTKIT_API bool Deserialize(IBuffer* buffer, std::string& text);

} // namespace utils
} // namespace HK
