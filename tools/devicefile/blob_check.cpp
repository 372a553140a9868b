/*
 * Runs a blob through the driver's own reader and turns a refusal into one sentence for a person.
 * ReadAsDriver calls the reader, which fills a DriverReading, and then asks RefusalText to word
 * the refusal from that same reading. The wording depends on the order: the layout, the property
 * record and the channels must be filled before the text is built. DriverRejection keeps just the
 * text, where an empty string stands for acceptance.
 */
#include <string>

#include "tools/devicefile/blob_reading.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_tools {

namespace {

using OrvaDrivers::BlobRefusal;

std::string OrderText(const char* field, unsigned value, unsigned max) {
    return std::string("property.") + field + ": " + std::to_string(value) + " is not " +
           ValuesUpTo(max);
}

// Both prefixes can appear: a refused list inside area 2 reads "area 2: mapping: ...", while the
// list of areas itself belongs to no area and goes without a number.
std::string MappingText(const OrvaDrivers::MappingLayout& mapping) {
    std::string text = std::string("mapping: ") + std::to_string(mapping.refused_count) + " " +
                       mapping.refused_list + " is more than the " +
                       std::to_string(OrvaDrivers::kMaxListEntries) + " a list may hold";
    if (std::string(mapping.refused_list) == "areas") {
        return text;
    }
    return "area " + std::to_string(mapping.refused_area) + ": " + text;
}

// The reader's refusal in words.
std::string RefusalText(const Bytes& blob, const DriverReading& read) {
    const OrvaDrivers::BlobLayout& at = read.layout;
    const OrvaDrivers::Property& p = read.property;
    // The switch has no default label, so a compiler can point out a refusal value that has no
    // text yet. A value outside the cases falls through to "refused", which is not empty and so
    // still counts as a rejection.
    switch (at.refusal) {
    case BlobRefusal::kNone:
        return std::string();
    case BlobRefusal::kShort:
        return "the blob is " + std::to_string(blob.size()) +
               " bytes long; the driver needs at least " +
               std::to_string(OrvaDrivers::kShortestBlob);
    case BlobRefusal::kVersion:
        return "version: " + std::to_string(at.version) + " is not " +
               std::to_string(OrvaDrivers::kBlobVersion);
    case BlobRefusal::kPropertyLength:
        // The subtraction is unsigned, so this case relies on the blob holding at least a whole
        // header.
        return "property length " + std::to_string(at.property_length) + " exceeds the " +
               std::to_string(blob.size() - OrvaDrivers::kBlobHeaderSize) +
               " bytes after the header";
    case BlobRefusal::kCrcOrder:
        return OrderText("crc_order", p.crc_order, OrvaDrivers::kMaxCrcOrder);
    case BlobRefusal::kWordFormat:
        return OrderText("word_format", p.word_format, OrvaDrivers::kMaxWordFormat);
    case BlobRefusal::kDwordFormat:
        return OrderText("dword_format", p.dword_format, OrvaDrivers::kMaxDwordFormat);
    case BlobRefusal::kFloatFormat:
        return OrderText("float_format", p.float_format, OrvaDrivers::kMaxFloatFormat);
    case BlobRefusal::kNoMapping:
        // The room can be negative; it is shown as 0, so -4 reads "only 0 bytes are left".
        return "only " + std::to_string(at.mapping_room < 0 ? 0 : at.mapping_room) +
               " bytes are left for the register map; it needs at least " +
               std::to_string(OrvaDrivers::kShortestMapping);
    case BlobRefusal::kMappingCount:
        return MappingText(at.mapping);
    case BlobRefusal::kTextLength:
        // The refused channel must already be in the channel list, because its length is read back
        // from there.
        return "channels[" + std::to_string(at.refused_channel) + "].string_length: " +
               std::to_string(
                   read.channels[static_cast<size_t>(at.refused_channel)].string_length) +
               " is not a text length (1 or more bytes)";
    }
    return "refused";
}

} // namespace

std::string ValuesUpTo(unsigned max) {
    return max == 1 ? "0 or 1" : "0 to " + std::to_string(max);
}

DriverReading ReadAsDriver(const Bytes& blob) {
    DriverReading read;
    // An empty blob goes in as a null pointer with length 0.
    OrvaDrivers::ReadConfigBlob(blob.empty() ? nullptr : blob.data(), static_cast<int>(blob.size()),
                                read.property, read.channels, read.map, &read.layout);
    read.refusal = RefusalText(blob, read);
    return read;
}

std::string DriverRejection(const Bytes& blob) {
    return ReadAsDriver(blob).refusal;
}

} // namespace fieldlink_tools
