/*
 * Supplies the host kit's millisecond clock and its reader for length-prefixed texts. The reader
 * takes a four-byte count and then the bytes, and changes the caller's string only after both have
 * arrived.
 */
#include <time.h>

#include <cstdint>
#include <string>

#include "host/IBuffer.h"
#include "host/tick_count.h"

unsigned long long Orva_GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Both parts are whole milliseconds: 2 s and 345678901 ns give 2345.
    return static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
}

namespace HK {
namespace utils {

bool Deserialize(IBuffer* buffer, std::string& text) {
    if (buffer == nullptr) {
        return false;
    }
    const uint64_t start = buffer->tell_read();
    unsigned char size_bytes[4];
    if (!buffer->read(size_bytes, sizeof size_bytes)) {
        return false;
    }
    const uint32_t size =
        static_cast<uint32_t>(size_bytes[0]) | static_cast<uint32_t>(size_bytes[1]) << 8 |
        static_cast<uint32_t>(size_bytes[2]) << 16 | static_cast<uint32_t>(size_bytes[3]) << 24;
    // Check before allocating: a hostile count must not reserve gigabytes.
    if (buffer->length() < size) {
        // The check uses the length of the whole buffer, not what is left to read, so the read
        // below can still fail. Both paths go back to the count.
        buffer->seek_read(start);
        return false;
    }
    std::string bytes(size, '\0');
    if (size != 0 && !buffer->read(reinterpret_cast<unsigned char*>(&bytes[0]), size)) {
        buffer->seek_read(start);
        return false;
    }
    text.swap(bytes);
    return true;
}

} // namespace utils
} // namespace HK
