#pragma once

// The configuration blob as the driver reads it, callable without a driver:
// the tools take their verdict on a blob from here.

#include <cstdint>
#include <vector>

#include "records/channel.h"
#include "records/property.h"
#include "regmap/mapping_reader.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

constexpr uint32_t kBlobVersion = 2000;
constexpr int kBlobHeaderSize = 8; // record length, version
constexpr int kShortestBlob = 22;
constexpr int kShortestMapping = 4;
// The largest byte orders the coders have entries for.
constexpr unsigned kMaxCrcOrder = 1;
constexpr unsigned kMaxWordFormat = 1;
constexpr unsigned kMaxDwordFormat = 3;
constexpr unsigned kMaxFloatFormat = 3;

// Why a blob was refused (the driver answers kResultBadBlob).
enum class BlobRefusal {
    kNone,
    kShort,          // fewer than kShortestBlob bytes
    kVersion,        // not kBlobVersion
    kPropertyLength, // the record is longer than the bytes after the header
    kCrcOrder,
    kWordFormat,
    kDwordFormat,
    kFloatFormat,
    kNoMapping,    // fewer than kShortestMapping bytes are left for the map
    kMappingCount, // a count above kMaxListEntries (see mapping)
    kTextLength    // a text channel of no bytes (refused_channel names it)
};

// What the reading found besides the configuration itself, for the tools:
// they rebuild odd blobs byte for byte and say why one was refused.
struct BlobLayout {
    BlobRefusal refusal = BlobRefusal::kNone;
    bool record_taken = false;    // the property record passed its checks
    uint32_t property_length = 0; // as the header gives it
    uint32_t version = 0;
    uint32_t gap_word = 0;
    bool channel_header = false; // only when enough bytes follow the gap
    uint32_t channel_word = 0;
    int32_t channel_count = 0; // as written
    int64_t mapping_at = 0;    // offset of the register map (its room when refused)
    int64_t mapping_room = 0;  // bytes from there to the end
    MappingLayout mapping;
    int32_t refused_channel = -1; // the channel of kTextLength, by its place
};

// Reads a blob: the configured property fields, the channel records as
// written (their index too) and the register map. kResultDone or
// kResultBadBlob; the outputs hold what was read up to a refusal.
int ReadConfigBlob(const unsigned char* blob, int length, Property& property,
                   std::vector<Channel>& channels, PlcConfig& map, BlobLayout* layout = nullptr);

} // namespace OrvaDrivers
