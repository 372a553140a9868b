#include <string>

#include "tools/devicefile/blob_reading.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_tools {

namespace {

std::string Fits(const char* what, uint32_t count) {
    if (count <= 65535) {
        return std::string();
    }
    return std::string("mapping: ") + std::to_string(count) + " " + what +
           " is more than the 65535 a list may hold";
}

// The register map as the driver reads it: a truncated group ends its area
// (or is skipped) without complaint, a count above 65535 rejects the blob.
std::string MappingRejection(BlobCursor& cursor) {
    uint32_t ignored = 0;
    uint32_t area_count = 0;
    const size_t start = cursor.position();
    if (!cursor.U32(ignored) || !cursor.U32(area_count)) {
        cursor.Seek(start);
        return std::string();
    }
    std::string reason = Fits("areas", area_count);
    if (!reason.empty()) {
        return reason;
    }
    for (uint32_t area = 0; area < area_count; ++area) {
        const size_t area_start = cursor.position();
        std::string text;
        uint32_t range_count = 0;
        if (!cursor.Text(text) || !cursor.Text(text) || !cursor.Text(text) || !cursor.Text(text) ||
            !cursor.U32(range_count)) {
            cursor.Seek(area_start);
            continue;
        }
        reason = Fits("ranges", range_count);
        if (!reason.empty()) {
            return "area " + std::to_string(area) + ": " + reason;
        }
        for (uint32_t i = 0; i < range_count && cursor.Remaining() >= kRangeBytes; ++i) {
            cursor.Seek(cursor.position() + kRangeBytes);
        }
        uint32_t rule_count = 0;
        if (!cursor.U32(rule_count)) {
            continue;
        }
        reason = Fits("rules", rule_count);
        if (!reason.empty()) {
            return "area " + std::to_string(area) + ": " + reason;
        }
        for (uint32_t i = 0; i < rule_count && cursor.Remaining() >= kRuleBytes; ++i) {
            cursor.Seek(cursor.position() + kRuleBytes);
        }
        if (cursor.Remaining() >= kClosingWordsBytes) {
            cursor.Seek(cursor.position() + kClosingWordsBytes);
        }
    }
    return std::string();
}

std::string PropertyRejection(const Bytes& blob, uint32_t property_length) {
    unsigned char record[testbed::kBlobPropertySize] = {};
    for (size_t i = 0; i < property_length && i < testbed::kBlobPropertySize; ++i) {
        record[i] = blob[kBlobHeaderSize + i];
    }
    const unsigned word_format = record[4];
    const unsigned dword_format = record[5];
    const unsigned float_format = record[6];
    const unsigned crc_order = record[9];
    if (crc_order > 1) {
        return "property.crc_order: " + std::to_string(crc_order) + " is not 0 or 1";
    }
    if (word_format > 1) {
        return "property.word_format: " + std::to_string(word_format) + " is not 0 or 1";
    }
    if (dword_format > 3) {
        return "property.dword_format: " + std::to_string(dword_format) + " is not 0 to 3";
    }
    if (float_format > 3) {
        return "property.float_format: " + std::to_string(float_format) + " is not 0 to 3";
    }
    return std::string();
}

} // namespace

std::string DriverRejection(const Bytes& blob) {
    if (blob.size() < kShortestBlob) {
        return "the blob is " + std::to_string(blob.size()) +
               " bytes long; the driver needs at least " + std::to_string(kShortestBlob);
    }
    BlobCursor cursor(blob, 0);
    uint32_t property_length = 0;
    uint32_t version = 0;
    cursor.U32(property_length);
    cursor.U32(version);
    if (version != kBlobVersion) {
        return "version: " + std::to_string(version) + " is not " + std::to_string(kBlobVersion);
    }
    if (property_length > blob.size() - kBlobHeaderSize) {
        return "property length " + std::to_string(property_length) + " exceeds the " +
               std::to_string(blob.size() - kBlobHeaderSize) + " bytes after the header";
    }
    std::string reason = PropertyRejection(blob, property_length);
    if (!reason.empty()) {
        return reason;
    }

    size_t position = kBlobHeaderSize + property_length + kGapSize;
    int64_t remaining = static_cast<int64_t>(blob.size()) - static_cast<int64_t>(position);
    if (remaining > kChannelSectionThreshold) {
        cursor.Seek(position + 4);
        int32_t count = 0;
        cursor.I32(count);
        position += kChannelHeaderSize;
        remaining -= static_cast<int64_t>(kChannelHeaderSize);
        for (int32_t i = 0; remaining >= OrvaDrivers::kChannelRecordSize && i < count; ++i) {
            position += OrvaDrivers::kChannelRecordSize;
            remaining -= OrvaDrivers::kChannelRecordSize;
        }
    }
    if (remaining < static_cast<int64_t>(kShortestMapping)) {
        return "only " + std::to_string(remaining < 0 ? 0 : remaining) +
               " bytes are left for the register map; it needs at least " +
               std::to_string(kShortestMapping);
    }
    cursor.Seek(position);
    return MappingRejection(cursor);
}

} // namespace fieldlink_tools
