/*
 * Serves bytes to a deserializer in order: the constructor copies them in, read hands them out and
 * advances the position, and Deserialize builds a 32-bit number from four of them. A read succeeds
 * whole or not at all, so a refused one leaves the target and the position as they were. length
 * counts what is still unread, whereas set_length resizes the whole store.
 */
#include "plugin/buffer.h"

#include <cstring>

namespace HK {
namespace utils {

Buffer::Buffer(const void* bytes, unsigned length) {
    if (bytes != nullptr && length != 0) {
        const auto* first = static_cast<const unsigned char*>(bytes);
        bytes_.assign(first, first + length);
    }
}

void Buffer::write(const unsigned char*, uint64_t) {}

bool Buffer::read(unsigned char* target, uint64_t count) {
    // compared as "count > bytes left" so that no sum can overflow
    const uint64_t size = bytes_.size();
    // The position is tested first because a seek or a shrinking set_length can leave it past the
    // end, where size - position_ would wrap.
    if (position_ > size || count > size - position_) {
        return false;
    }
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (count != 0) {
        std::memcpy(target, bytes_.data() + position_, static_cast<size_t>(count));
    }
    position_ += static_cast<uint32_t>(count);
    return true;
}

uint64_t Buffer::length() const {
    const uint64_t size = bytes_.size();
    return position_ < size ? size - position_ : 0;
}

uint64_t Buffer::set_length(uint64_t n) {
    bytes_.resize(static_cast<size_t>(n), 0);
    return n;
}

uint64_t Buffer::tell_write() const {
    return position_;
}

uint64_t Buffer::tell_read() const {
    return position_;
}

uint64_t Buffer::seek_write(uint64_t position) {
    position_ = static_cast<uint32_t>(position);
    return position_;
}

uint64_t Buffer::seek_read(uint64_t position) {
    position_ = static_cast<uint32_t>(position);
    return position_;
}

unsigned char* Buffer::data() {
    return nullptr;
}

const unsigned char* Buffer::data() const {
    return nullptr;
}

template <> bool Deserialize<unsigned int>(IBuffer* buffer, unsigned int& value) {
    unsigned char bytes[4];
    if (buffer == nullptr || !buffer->read(bytes, sizeof bytes)) {
        return false;
    }
    // Bytes D0 07 00 00 give 0xD0 + 0x700 = 2000 on a host of either byte order.
    value = static_cast<unsigned int>(bytes[0]) | static_cast<unsigned int>(bytes[1]) << 8 |
            static_cast<unsigned int>(bytes[2]) << 16 | static_cast<unsigned int>(bytes[3]) << 24;
    return true;
}

} // namespace utils
} // namespace HK
