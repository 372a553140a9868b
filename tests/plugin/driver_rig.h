#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/dev_rtdb.h"
#include "plugin/driver.h"
#include "testbed/blob_writer.h"
#include "testbed/memory_rtdb.h"
#include "testbed/memory_station.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_serial.h"

namespace plugin_test {

using fieldlink_test::Bytes;
using fieldlink_test::FakeSerial;
using OrvaDrivers::Channel;
using OrvaDrivers::Driver;
using testbed::BlobDevice;
using testbed::MakeChannel;
using testbed::MemoryRtdb;
using testbed::MemoryStation;
using testbed::SimpleArea;

// A driver over an in-memory database, as the factory would make it.
struct Rig {
    MemoryRtdb db;
    fieldlink_test::FakeClock clock; // paces without real pauses
    std::unique_ptr<Driver> driver{new Driver("dev")};
    Bytes blob;

    Rig() {
        driver->SetPacingClock(clock);
        driver->SetRtdb(new CDevRtdb(&db));
    }

    int Init(const BlobDevice& device) {
        blob = testbed::WriteBlob(device);
        return driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
    }

    std::vector<int> References(int value = 1) const {
        return std::vector<int>(driver->GetChannels().size(), value);
    }

    int ChangeReferences(const std::vector<int>& references) {
        return driver->ChannelRefChange(references.data(), static_cast<int>(references.size()));
    }

    int Collect(const std::vector<int>& references) {
        return driver->CollectDevData(references.data(), static_cast<int>(references.size()));
    }

    // Configured, attached to the line and planned with every channel referenced;
    // every channel of the database gets the given type.
    void Start(const BlobDevice& device, ICommunication& line, DATATYPE type = DT_INT) {
        ASSERT_EQ(Init(device), OrvaDrivers::kResultDone);
        for (size_t i = 0; i < device.channels.size(); ++i) {
            db.ConfigureChannel(static_cast<int>(i), type);
        }
        ASSERT_EQ(driver->UpdataCommunication(&line), OrvaDrivers::kResultDone);
        ASSERT_EQ(ChangeReferences(References()), OrvaDrivers::kResultDone);
    }
};

// Start address of a Modbus request (high byte first on the wire).
inline int RequestStart(const Bytes& request) {
    return request.size() >= 4 ? request[2] << 8 | request[3] : -1;
}

// A fake line that answers like the memory station, except that requests
// starting at a dead address get no reply at all.
inline void AnswerLikeStation(FakeSerial& line, MemoryStation& station,
                              const std::set<int>* dead = nullptr) {
    line.SetResponder([&station, dead](const Bytes& request) {
        if (dead != nullptr && dead->count(RequestStart(request)) != 0) {
            return Bytes();
        }
        int length = static_cast<int>(request.size());
        station.SendData(request.data(), length, 0);
        unsigned char reply[512];
        int room = static_cast<int>(sizeof reply);
        const int got = station.RecvDataByLength(reply, room, 0);
        return Bytes(reply, reply + (got > 0 ? got : 0));
    });
}

// A scripted line in front of a memory station: every request is recorded
// and answered as the station answers it.
struct StationLine {
    MemoryStation station{1};
    FakeSerial line;

    StationLine() { AnswerLikeStation(line, station); }

    // The first six bytes (station, function, start, quantity) of every
    // request sent since the `from`th.
    std::vector<Bytes> Heads(size_t from = 0) const {
        std::vector<Bytes> heads;
        for (size_t i = from; i < line.Sent().size(); ++i) {
            const Bytes& frame = line.Sent()[i];
            const auto head = static_cast<std::ptrdiff_t>(std::min<size_t>(6, frame.size()));
            heads.emplace_back(frame.begin(), frame.begin() + head);
        }
        return heads;
    }
};

} // namespace plugin_test
