#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_parser.h"
#include "plugin/dev_rtdb.h"
#include "plugin/driver.h"
#include "regmap/plc_config.h"
#include "testbed/blob_writer.h"
#include "testbed/memory_rtdb.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_serial.h"

namespace commands_test {

using fieldlink_test::Bytes;
using fieldlink_test::FakeSerial;
using fieldlink_test::WithCrc;
using OrvaDrivers::CommandParser;
using OrvaDrivers::Driver;
using OrvaDrivers::parameter_t;
using OrvaDrivers::PlcConfig;
using OrvaDrivers::RegisterMapInfo;
using OrvaDrivers::ScriptDynBlock;
using testbed::MemoryRtdb;

// An area with one identity rule over 0..65535 and the given ranges (an
// identity range over 0..65535 when none are given).
inline RegisterMapInfo MakeArea(const std::string& name, uint32_t read_code, uint32_t write_code,
                                uint32_t kind, uint32_t max_block = 100, uint32_t step = 1,
                                std::vector<OrvaDrivers::virtual_address> ranges = {}) {
    RegisterMapInfo area;
    area.area_name = name;
    area.read_code = read_code;
    area.write_code = write_code;
    area.max_block = max_block;
    area.address_step = step;
    area.type_confs.push_back(testbed::MakeRule(0, 65535, 1.0, 0, 0, kind));
    area.address_ranges =
        ranges.empty()
            ? std::vector<OrvaDrivers::virtual_address>{testbed::MakeRange(0, 65535, 0, 65535)}
            : std::move(ranges);
    return area;
}

// HR: holding registers of kind 9; RO: input registers that cannot be
// written; C: coils of kind 0; X: two ranges, 0..9 -> 0..9 and 10..19 -> 100..109.
inline std::vector<RegisterMapInfo> StandardAreas() {
    return {MakeArea("HR", 3, 16, 9), MakeArea("RO", 4, 255, 9), MakeArea("C", 1, 15, 0),
            MakeArea("X", 3, 16, 9, 100, 1,
                     {testbed::MakeRange(0, 9, 0, 9), testbed::MakeRange(10, 19, 100, 109)})};
}

// A register map the test sets directly.
struct FixedMap : OrvaDrivers::IRegisterMapSource {
    PlcConfig* GetPlcConf() override { return &map; }
    PlcConfig map;
};

// A command parser over an in-memory database and a directly set map.
struct ParserRig {
    MemoryRtdb db;
    CDevRtdb adapter{&db};
    FixedMap driver;
    std::unique_ptr<CommandParser> parser;

    explicit ParserRig(std::vector<RegisterMapInfo> areas = StandardAreas()) {
        driver.map.areas = std::move(areas);
        parser.reset(new CommandParser(&adapter, &driver));
    }

    int Execute(const std::string& text) { return parser->Execute(text.c_str(), blocks, result); }

    std::vector<ScriptDynBlock> blocks;
    std::string result;
};

// "prefix0,prefix1,...": count names for a list command.
inline std::string NameList(const std::string& prefix, int count) {
    std::string names;
    for (int i = 0; i < count; ++i) {
        names += (i == 0 ? "" : ",") + prefix + std::to_string(i);
    }
    return names;
}

// A serial line that records every SetCommParams call, refused ones included.
class RecordingSerial : public FakeSerial {
public:
    struct Link {
        int stop_bits, parity, baud_rate, data_bits;
        bool operator==(const Link& o) const {
            return stop_bits == o.stop_bits && parity == o.parity && baud_rate == o.baud_rate &&
                   data_bits == o.data_bits;
        }
    };
    int SetCommParams(int reserved, int stop, int par, int baud, int data) override {
        set_requests.push_back({stop, par, baud, data});
        return FakeSerial::SetCommParams(reserved, stop, par, baud, data);
    }
    std::vector<Link> set_requests;
};

// A configured driver on a scripted line, made as the host makes it.
struct DispatchRig {
    MemoryRtdb db;
    RecordingSerial line;
    fieldlink_test::FakeClock clock; // paces without real pauses
    std::unique_ptr<Driver> driver{new Driver("dev")};
    Bytes blob;

    explicit DispatchRig(testbed::BlobDevice device = StandardDevice()) {
        driver->SetPacingClock(clock);
        driver->SetRtdb(new CDevRtdb(&db));
        blob = testbed::WriteBlob(device);
        init_result = driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
        driver->UpdataCommunication(&line);
    }

    int Run(const char* text) { return driver->DevIOCtrl(text); }

    // Queues the reply of station 1 to a register read carrying these words.
    void QueueWords(const std::vector<uint16_t>& words) {
        Bytes reply{0x01, 0x03, static_cast<unsigned char>(words.size() * 2)};
        for (uint16_t w : words) {
            reply.push_back(static_cast<unsigned char>(w >> 8));
            reply.push_back(static_cast<unsigned char>(w & 0xFF));
        }
        line.QueueReply(WithCrc(reply));
    }
    // Echo of a write request of station 1.
    void QueueWriteEcho(unsigned char function, uint16_t address, uint16_t quantity) {
        line.QueueReply(WithCrc({0x01, function, static_cast<unsigned char>(address >> 8),
                                 static_cast<unsigned char>(address & 0xFF),
                                 static_cast<unsigned char>(quantity >> 8),
                                 static_cast<unsigned char>(quantity & 0xFF)}));
    }

    static testbed::BlobDevice StandardDevice() {
        testbed::BlobDevice device;
        device.areas = {testbed::SimpleArea("HR", 3, 16, 9), testbed::SimpleArea("RO", 4, 255, 9),
                        testbed::SimpleArea("C", 1, 15, 0), testbed::SimpleArea("K5", 3, 16, 5)};
        // two physical ranges: 0..9 -> 0..9 and 10..19 -> 100..109
        testbed::BlobArea split = testbed::SimpleArea("X", 3, 16, 9);
        split.ranges = {testbed::MakeRange(0, 9, 0, 9), testbed::MakeRange(10, 19, 100, 109)};
        device.areas.push_back(split);
        // one channel, so that a refused address change can be provoked
        device.channels.push_back(testbed::MakeChannel(0, 10, OrvaDrivers::kCodeU16));
        return device;
    }

    int init_result = 0;
};

// An integer variable's value; -12345 when it does not exist.
inline int IntOf(const MemoryRtdb& db, const std::string& name) {
    int value = -12345;
    db.ReadInt(name, value);
    return value;
}

// Number of stores into a variable (0 when it does not exist).
inline int StoresInto(const MemoryRtdb& db, const std::string& name) {
    const MemoryRtdb::Slot* slot = db.Variable(name);
    return slot != nullptr ? slot->stores : 0;
}

} // namespace commands_test
