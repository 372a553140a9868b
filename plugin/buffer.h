#pragma once

#include <cstdint>
#include <vector>

#include "host/IBuffer.h"

namespace HK {
namespace utils {

// A read view over a private copy of some bytes; one position serves reading
// and writing. Writing is not supported: the mapping section is only read.
class Buffer : public IBuffer {
public:
    Buffer(const void* bytes, unsigned length);
    ~Buffer() override = default;

    void write(const unsigned char* bytes, uint64_t count) override;
    bool read(unsigned char* target, uint64_t count) override;
    uint64_t length() const override;
    uint64_t set_length(uint64_t n) override;
    uint64_t tell_write() const override;
    uint64_t tell_read() const override;
    uint64_t seek_write(uint64_t position) override;
    uint64_t seek_read(uint64_t position) override;
    unsigned char* data() override;
    const unsigned char* data() const override;

private:
    std::vector<unsigned char> bytes_;
    uint32_t position_ = 0;
};

// Four bytes, little-endian; false and the value untouched when fewer remain.
template <> bool Deserialize<unsigned int>(IBuffer* buffer, unsigned int& value);

} // namespace utils
} // namespace HK
