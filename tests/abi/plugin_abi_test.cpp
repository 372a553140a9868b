/*
 * Loads the driver library at run time and drives it as a host would, checking return codes, the
 * frames sent and what reaches the database. The fixture resolves the exported functions and
 * scripts a fake serial line. A test that creates a driver must destroy it before TearDown unloads
 * the code it runs from. Line and database are fixture members, so they outlive the driver.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/IDeviceCtrl.h"
#include "regmap/data_type_codes.h"
#include "testbed/blob_writer.h"
#include "testbed/memory_rtdb.h"
#include "tests/support/fake_serial.h"

namespace {

using fieldlink_test::Bytes;

constexpr int kAdapterOff = static_cast<int>(0x80000002u);

// The host's side of the boundary: the library is loaded by path and reached
// only through its three exported names and the driver's virtual table.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions during the load, so a missing one fails here
        // rather than at a later call.
        library = dlopen(FIELDLINK_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        create = reinterpret_cast<CreateDeviceCtrlFn>(dlsym(library, "CreateDeviceCtrl"));
        destroy = reinterpret_cast<DestroyDeviceCtrlFn>(dlsym(library, "DestroyDeviceCtrl"));
        version = reinterpret_cast<GetInterfaceVersionFn>(dlsym(library, "GetInterfaceVersion"));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(destroy, nullptr);
        ASSERT_NE(version, nullptr);

        // a station answering every register read with 0x1234 per register
        line.SetResponder([](const Bytes& request) {
            Bytes reply = {request[0], request[1]};
            // Bytes 4 and 5 carry the register count, high byte first; for one register the reply
            // is 01 03 02 12 34 plus CRC.
            const int quantity = request[4] << 8 | request[5];
            reply.push_back(static_cast<unsigned char>(2 * quantity));
            for (int i = 0; i < quantity; ++i) {
                reply.push_back(0x12);
                reply.push_back(0x34);
            }
            return fieldlink_test::WithCrc(reply);
        });
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp, when library may still be null.
        if (library != nullptr) {
            dlclose(library);
        }
    }

    Bytes Blob() const {
        testbed::BlobDevice device;
        device.property.station = 1;
        device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9));
        device.channels.push_back(testbed::MakeChannel(0, 10, OrvaDrivers::kCodeU16));
        return testbed::WriteBlob(device);
    }

    // InitDevice, UpdataCommunication and ChannelRefChange as a host runs them.
    void Configure(IDeviceCtrl* driver) {
        const Bytes blob = Blob();
        ASSERT_EQ(driver->InitDevice(blob.data(), static_cast<int>(blob.size())), 0);
        ASSERT_EQ(driver->UpdataCommunication(&line), 0);
        ASSERT_EQ(driver->ChannelRefChange(references, 1), 0);
    }

    void* library = nullptr;
    CreateDeviceCtrlFn create = nullptr;
    DestroyDeviceCtrlFn destroy = nullptr;
    GetInterfaceVersionFn version = nullptr;
    testbed::MemoryRtdb db;
    fieldlink_test::FakeSerial line;
    const int references[1] = {1};
};

TEST_F(Host, VersionWithoutDriverIsOne) {
    // Both functions must accept a null driver: the version call then answers 1, where a live
    // driver gives 2, and destroy returns 0.
    EXPECT_EQ(version(7, nullptr), 1);
    EXPECT_EQ(destroy(nullptr), 0);
}

TEST_F(Host, FreshDriverCollectsNothingAndRefusesWrites) {
    IDeviceCtrl* driver = create("dev", &db);
    ASSERT_NE(driver, nullptr);
    int value = 1;
    EXPECT_EQ(driver->CollectDevData(nullptr, 0), 0);
    // No InitDevice has run, so the write is expected to be refused with 3003, while the empty
    // collect above still returns 0.
    EXPECT_EQ(driver->WriteChannel(0, DT_INT, &value), 3003);
    EXPECT_EQ(destroy(driver), 0);
}

TEST_F(Host, CollectsIntoTheDatabaseUnlessSwitchedOff) {
    db.ConfigureChannel(0, DT_INT);
    IDeviceCtrl* driver = create("dev", &db);
    ASSERT_NE(driver, nullptr);
    // The first argument acts as a switch: after 0 a collect still sends its frame but makes no
    // database call, and after 1 it stores. The answer is 2 both times.
    EXPECT_EQ(version(0, driver), 2);
    Configure(driver);

    EXPECT_EQ(driver->CollectDevData(references, 1), 0);
    EXPECT_EQ(line.Sent().size(), 1u);
    EXPECT_EQ(line.last_device, "dev");
    EXPECT_EQ(db.calls(), 0); // the adapter answered without the host

    EXPECT_EQ(version(1, driver), 2);
    EXPECT_EQ(driver->CollectDevData(references, 1), 0);
    ASSERT_EQ(line.Sent().size(), 2u);
    // Station 1, function 3, address 0x000A and one register follow from Blob: a channel at
    // address 10 in an area with read code 3.
    EXPECT_EQ(line.Sent()[1], fieldlink_test::WithCrc({0x01, 0x03, 0x00, 0x0A, 0x00, 0x01}));
    ASSERT_NE(db.Channel(0), nullptr);
    // One store after two collects shows that the first one, made while switched off, was not
    // delivered later.
    EXPECT_EQ(db.Channel(0)->stores, 1);
    EXPECT_EQ(db.Channel(0)->integer, 0x1234);

    EXPECT_EQ(driver->CleanupDevice(), 0);
    EXPECT_EQ(destroy(driver), 0);
}

TEST_F(Host, NullNameAndNullDatabaseStillRun) {
    IDeviceCtrl* driver = create(nullptr, nullptr);
    ASSERT_NE(driver, nullptr);
    Configure(driver);
    EXPECT_EQ(driver->CollectDevData(references, 1), 0);
    EXPECT_EQ(line.Sent().size(), 1u);
    EXPECT_EQ(line.last_device, "");
    EXPECT_EQ(destroy(driver), 0);
}

TEST_F(Host, FailedExchangeReachesTheHostAsResult) {
    IDeviceCtrl* driver = create("dev", &db);
    Configure(driver);
    // Queued just before the collect, so that its request is the one that fails and 1006 comes
    // back.
    line.QueueSendFailure();
    EXPECT_EQ(driver->CollectDevData(references, 1), 1006);
    EXPECT_EQ(destroy(driver), 0);
}

} // namespace
