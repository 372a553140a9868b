#pragma once

// Little-endian reading over a blob, for the decoder and the acceptance check.

#include <cstdint>
#include <cstring>
#include <string>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

class BlobCursor {
public:
    BlobCursor(const Bytes& bytes, size_t position) : bytes_(bytes), position_(position) {}

    size_t position() const { return position_; }
    void Seek(size_t position) { position_ = position; }
    size_t Remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

    bool U32(uint32_t& value) {
        if (Remaining() < 4) {
            return false;
        }
        const unsigned char* p = bytes_.data() + position_;
        value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        position_ += 4;
        return true;
    }
    bool I32(int32_t& value) {
        uint32_t bits = 0;
        if (!U32(bits)) {
            return false;
        }
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    bool Double(double& value) {
        uint32_t low = 0;
        uint32_t high = 0;
        const size_t start = position_;
        if (!U32(low) || !U32(high)) {
            position_ = start;
            return false;
        }
        const uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    // 32-bit count, then the bytes; nothing moves when they are not all there.
    bool Text(std::string& text) {
        const size_t start = position_;
        uint32_t size = 0;
        if (!U32(size) || Remaining() < size) {
            position_ = start;
            return false;
        }
        text.assign(reinterpret_cast<const char*>(bytes_.data() + position_), size);
        position_ += size;
        return true;
    }

private:
    const Bytes& bytes_;
    size_t position_;
};

// Layout constants of the blob.
constexpr size_t kBlobHeaderSize = 8;
constexpr size_t kShortestBlob = 22;
constexpr size_t kGapSize = 4;
constexpr size_t kChannelHeaderSize = 8;
constexpr int64_t kChannelSectionThreshold = 43; // channels only when more follows the gap
constexpr size_t kShortestMapping = 4;
constexpr size_t kMappingHeaderSize = 8;
constexpr uint64_t kSmallestAreaBytes = 4 * 4 + 4 + 4 + 4 * 4;
constexpr uint64_t kRangeBytes = 16;
constexpr uint64_t kRuleBytes = 32;
constexpr size_t kClosingWordsBytes = 16;

} // namespace fieldlink_tools
