/*
 * Supplies the blocks, properties and register map of the protocol tests, and a fixture that joins
 * a ProtocolBuilder to a FakeSerial through a request and a reply coder. A test scripts the line,
 * runs an exchange, and then looks at the frames sent and at the unread bytes of the coders. The
 * coders take their byte orders when they are made, while the other properties go along with each
 * call, so only a change of byte order needs Remake.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blocks/dyn_block.h"
#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "records/property.h"
#include "regmap/plc_config.h"
#include "tests/support/fake_serial.h"

namespace fieldlink_test {

// Area index k of the test map has area kind k (0 to 10); kNoRulesArea has no
// rule at all.
constexpr int kNoRulesArea = 11;

inline OrvaDrivers::PlcConfig MapWithEveryKind() {
    OrvaDrivers::PlcConfig map;
    for (uint32_t kind = 0; kind <= 10; ++kind) {
        OrvaDrivers::RegisterMapInfo area;
        area.area_name = "A" + std::to_string(kind);
        // Initialised by position: the sixth value is the area kind.
        area.type_confs.push_back(OrvaDrivers::datatype_conf{0, 65535, 1.0, 0, 2, kind, 0});
        map.areas.push_back(area);
    }
    // Must stay the twelfth area pushed, since kNoRulesArea is its index, 11.
    map.areas.push_back(OrvaDrivers::RegisterMapInfo{});
    return map;
}

inline OrvaDrivers::Property DefaultProperty() {
    OrvaDrivers::Property property{};
    property.station = 1;
    property.timeout = 250;
    property.string_order = 1;
    property.string_in_order = true;
    property.crc_format = OrvaDrivers::format21;
    return property;
}

// The unread bytes of a coder, which keeps its cursors.
inline Bytes Unread(OrvaDrivers::DataCoder& coder) {
    Bytes bytes(static_cast<size_t>(coder.GetDataSize()));
    coder.BackupData();
    coder >> bytes;
    coder.RecoverData();
    return bytes;
}

// The echo a station sends back for any write request.
inline Bytes WriteEcho(const Bytes& request) {
    // Needs a request of at least 6 bytes. For function 6 these are the whole frame without its
    // CRC; for function 16 they end with the register quantity, and the CRC is made anew for the
    // shorter frame.
    return WithCrc(Bytes(request.begin(), request.begin() + 6));
}

struct Item {
    int32_t address;
    int32_t type;
    double value;
    int32_t user_address = 0;
};

// The lists run in parallel: entry i of each describes item i. The length is passed separately and
// is not derived from the number of items. The read code is set for writes too, because some
// writes read the register first.
inline OrvaDrivers::ScriptDynBlock WriteBlock(int area, uint32_t write_code,
                                              const std::vector<Item>& items, int32_t length = 1) {
    OrvaDrivers::ScriptDynBlock block;
    block.is_read = false;
    block.area = area;
    block.write_code = write_code;
    block.read_code = 3;
    block.length = length;
    for (const Item& item : items) {
        block.addresses.push_back(item.address);
        block.user_addresses.push_back(item.user_address);
        block.lengths.push_back(1);
        block.data_types.push_back(item.type);
        block.values.push_back(item.value);
        block.names.emplace_back();
    }
    return block;
}

inline OrvaDrivers::DynBlock ReadBlock(uint32_t read_code, int32_t address, int32_t length) {
    OrvaDrivers::DynBlock block;
    block.addresses = {address};
    block.lengths = {length};
    block.length = length;
    block.read_code = read_code;
    return block;
}

// A builder over the test map, with coders on a scripted line in the
// device's byte orders (Remake after changing them).
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        builder.SetPlcConf(&map);
        Remake();
    }
    void Remake() {
        const auto word = static_cast<OrvaDrivers::datafmt>(property.word_format);
        // The word format is used as it stands, but the other two are stored 2 below their datafmt
        // value: a dword_format of 0 selects datafmt 2.
        const auto dword = static_cast<OrvaDrivers::datafmt>(property.dword_format + 2);
        const auto real = static_cast<OrvaDrivers::datafmt>(property.float_format + 2);
        request = std::make_unique<OrvaDrivers::DataCoder>(&line, word, dword, real);
        reply = std::make_unique<OrvaDrivers::DataCoder>(&line, word, dword, real);
    }
    int Execute(const OrvaDrivers::ScriptDynBlock& block, int attempts = 3) {
        return builder.ExecuteProtocol(block, *request, *reply, property, attempts);
    }

    // Members are destroyed in reverse order, so the line and the map outlive the coders and the
    // builder that point to them.
    FakeSerial line;
    OrvaDrivers::Property property = DefaultProperty();
    OrvaDrivers::PlcConfig map = MapWithEveryKind();
    OrvaDrivers::ProtocolBuilder builder;
    std::unique_ptr<OrvaDrivers::DataCoder> request;
    std::unique_ptr<OrvaDrivers::DataCoder> reply;
};

} // namespace fieldlink_test
