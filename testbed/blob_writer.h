#pragma once

// Writes the configuration blob a host hands to InitDevice, byte for byte:
// header, property record, channel records, then the register map.
//
//   testbed::BlobDevice device;
//   device.property.station = 7;
//   device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 5));
//   device.channels.push_back(testbed::MakeChannel(0, 10, OrvaDrivers::kCodeU16));
//   std::vector<unsigned char> blob = testbed::WriteBlob(device);
//   driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
//
// Every count and length is written from the lists unless an override is set,
// so that tests can also write blobs that lie about their contents. Property
// defaults: station 1, time-out 1000, texts in their own order, wide values in
// one multi-register write; every other byte 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/channel.h"
#include "regmap/plc_config.h"

namespace testbed {

using Bytes = std::vector<unsigned char>;

// The fourteen configured bytes of the property record.
constexpr size_t kBlobPropertySize = 14;
struct BlobProperty {
    uint8_t station = 1;
    uint8_t unused = 0;
    uint16_t timeout = 1000;
    uint8_t word_format = 0;
    uint8_t dword_format = 0;
    uint8_t float_format = 0;
    uint8_t string_order = 1;
    uint8_t string_encoding = 0;
    uint8_t crc_order = 0;
    uint8_t merge_mode = 0;
    uint8_t coil_multi_write = 0;
    uint8_t register_multi_write = 1;
    uint8_t reply_delay = 0;
    Bytes extra; // written after the fourteen bytes, counted in the length
};

// One register area as the mapping section carries it.
struct BlobArea {
    std::string name;
    uint32_t read_code = 3;
    uint32_t write_code = 16;
    uint32_t max_block = 100;
    uint32_t address_step = 1;
    std::vector<OrvaDrivers::virtual_address> ranges;
    std::vector<OrvaDrivers::datatype_conf> rules;
    std::string first_text;
    std::string third_text;
    std::string fourth_text;
    std::optional<uint32_t> range_count; // written instead of ranges.size()
    std::optional<uint32_t> rule_count;  // written instead of rules.size()
};

// The register map of a blob.
struct BlobMapping {
    uint32_t ignored_word = 0;
    std::vector<BlobArea> areas;
    std::optional<uint32_t> area_count; // written instead of areas.size()
};

// A whole configuration blob.
struct BlobDevice {
    BlobProperty property;
    std::vector<OrvaDrivers::Channel> channels;
    std::vector<BlobArea> areas;

    uint32_t version = 2000;
    uint32_t gap = 0;
    uint32_t channel_word = 0;
    uint32_t mapping_word = 0;
    std::optional<uint32_t> property_length; // written instead of the true length
    std::optional<uint32_t> record_length;   // the record cut to so many bytes (and said so)
    std::optional<int32_t> channel_count;    // written instead of channels.size()
    std::optional<uint32_t> area_count;      // written instead of areas.size()
    bool channel_header = true;              // false: no channel section at all
    bool mapping_header = true;              // false: no words of the register map
    Bytes trailer;                           // appended after the mapping section
};

// The blob as InitDevice expects it.
Bytes WriteBlob(const BlobDevice& device);

// The mapping section alone (ignored word, area count, area records).
Bytes WriteMappingSection(const BlobMapping& mapping);
void AppendMappingSection(Bytes& out, const BlobMapping& mapping);
void AppendArea(Bytes& out, const BlobArea& area);

// Little-endian pieces, for blobs the structures above cannot describe.
void AppendU16(Bytes& out, uint16_t value);
void AppendU32(Bytes& out, uint32_t value);
void AppendI32(Bytes& out, int32_t value);
void AppendDouble(Bytes& out, double value);
void AppendText(Bytes& out, const std::string& text); // 32-bit count, then the bytes
void AppendProperty(Bytes& out, const BlobProperty& property);
void AppendChannel(Bytes& out, const OrvaDrivers::Channel& channel);
void AppendRange(Bytes& out, const OrvaDrivers::virtual_address& range);
void AppendRule(Bytes& out, const OrvaDrivers::datatype_conf& rule);

// Record makers (the records are aggregates without defaults).
OrvaDrivers::virtual_address MakeRange(uint32_t virtual_start, uint32_t virtual_end,
                                       uint32_t physical_start, uint32_t physical_end);
OrvaDrivers::datatype_conf MakeRule(uint32_t first_address, uint32_t last_address, double ratio,
                                    int32_t offset, uint32_t round_mode, uint32_t area_kind);
// A read-and-write channel that is referenced, with its physical address equal
// to its configured one (as in a SimpleArea); index and span are set by the driver.
OrvaDrivers::Channel MakeChannel(int32_t area, int32_t address, int32_t data_type,
                                 int32_t string_length = 0, int32_t access = 2,
                                 int32_t referenced = 1);

// An area whose configured, virtual and physical addresses are the same:
// one rule (ratio 1, round down) and one range over 0..65535.
BlobArea SimpleArea(const std::string& name, uint32_t read_code, uint32_t write_code,
                    uint32_t area_kind, uint32_t max_block = 100, uint32_t address_step = 1);

} // namespace testbed
