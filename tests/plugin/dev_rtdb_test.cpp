/*
 * Tests the database adapter that stands between a driver and its host, and the read buffer used
 * for deserializing. CallEach runs every adapter operation against the names and channels that
 * Populate creates, and passes each result to a callback, so the same sequence proves both
 * forwarding and refusal. The host's call counter then tells whether the calls got through. The
 * buffer test is one long sequence in which each step depends on the positions left by the one
 * before.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugin/buffer.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using OrvaDrivers::kResultAdapterOff;

// Every operation of the adapter, called once with fixed arguments.
void CallEach(IDevRtdbCtrl& adapter, const std::function<void(const char*, int)>& check) {
    DATATYPE type = DT_UNKNOWN;
    int integer = 0;
    double number = 0.0;
    // A named string rather than a literal, because text is passed by non-const reference; the
    // type of each variable also selects the overload.
    std::string text = "x";
    check("GetValueTypeByName", adapter.GetValueTypeByName("i", type));
    check("GetValueByName int", adapter.GetValueByName("i", integer));
    check("GetValueByName double", adapter.GetValueByName("d", number));
    check("GetValueByName text", adapter.GetValueByName("t", text));
    check("SetValueByName int", adapter.SetValueByName("i", 5));
    check("SetValueByName double", adapter.SetValueByName("d", 2.5));
    check("SetValueByName text", adapter.SetValueByName("t", text));
    check("GetValueTypeByChannel", adapter.GetValueTypeByChannel(1, type));
    check("GetValueByChannel int", adapter.GetValueByChannel(1, integer));
    check("GetValueByChannel double", adapter.GetValueByChannel(2, number));
    check("GetValueByChannel text", adapter.GetValueByChannel(3, text));
    check("SetValueByChannel int", adapter.SetValueByChannel(1, 5));
    check("SetValueByChannel double", adapter.SetValueByChannel(2, 2.5));
    check("SetValueByChannel text", adapter.SetValueByChannel(3, text));
    check("GetValueIDByChannel", adapter.GetValueIDByChannel(1, integer));
}

// Names and channel numbers must match those in CallEach, each with the type of the overload used
// on it; channel 1 is int, 2 double and 3 text.
void Populate(MemoryRtdb& db) {
    db.CreateInt("i", 1);
    db.CreateDouble("d", 1.5);
    db.CreateText("t", "old");
    db.ConfigureChannel(1, DT_INT);
    db.ConfigureChannel(2, DT_DOUBLE);
    db.ConfigureChannel(3, DT_TEXT);
}

TEST(DevRtdb, ForwardsEveryOperationUnchanged) {
    MemoryRtdb db;
    Populate(db);
    CDevRtdb adapter(&db);
    CallEach(adapter, [](const char* name, int result) { EXPECT_EQ(result, 0) << name; });
    // CallEach makes 15 calls, so each one reached the host exactly once.
    EXPECT_EQ(db.calls(), 15);
    int value = 0;
    EXPECT_TRUE(db.ReadInt("i", value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(db.Channel(2)->number, 2.5);
    // an unknown name answers what the host answers and leaves the type alone
    DATATYPE type = DT_UNKNOWN;
    EXPECT_LT(adapter.GetValueTypeByName("none", type), 0);
    EXPECT_EQ(type, DT_UNKNOWN);
}

TEST(DevRtdb, SwitchedOffOrWithoutHostAnswersOff) {
    MemoryRtdb db;
    Populate(db);
    CDevRtdb off(&db);
    off.enabled = false;
    CDevRtdb no_host(nullptr);
    // One adapter has a host but is disabled, the other is enabled by default or not but has no
    // host; both must give the same answer.
    for (CDevRtdb* adapter : {&off, &no_host}) {
        CallEach(*adapter, [](const char* name, int result) {
            EXPECT_EQ(result, kResultAdapterOff) << name;
        });
    }
    EXPECT_EQ(db.calls(), 0);
}

TEST(DevRtdb, DriverSwitchesItsAdapter) {
    Rig rig;
    rig.db.ConfigureChannel(0, DT_INT);
    IDevRtdbCtrl* adapter = rig.driver->GetRtdb();
    EXPECT_EQ(rig.driver->InitIDevRtdbCtrlversion(0), 0);
    // The pointer fetched before the switch is still the one in use, so the driver switches its
    // adapter in place: version 0 turns it off and 3 turns it on again.
    EXPECT_EQ(adapter->SetValueByChannel(0, 4), kResultAdapterOff);
    EXPECT_EQ(rig.db.calls(), 0);
    EXPECT_EQ(rig.driver->InitIDevRtdbCtrlversion(3), 0);
    EXPECT_EQ(adapter->SetValueByChannel(0, 4), 0);
    EXPECT_EQ(rig.db.Channel(0)->integer, 4);
}

TEST(Buffer, ReadsWithinItsBytesOnly) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    HK::utils::Buffer buffer(bytes, sizeof bytes);
    unsigned int word = 99;
    EXPECT_TRUE(HK::utils::Deserialize(&buffer, word));
    // The lowest byte comes first: 1, 2, 3, 4 give 0x04030201.
    EXPECT_EQ(word, 0x04030201u);
    EXPECT_EQ(buffer.tell_read(), 4u);
    EXPECT_EQ(buffer.length(), 2u);
    // Only two bytes are left for a four-byte value. A failed read takes nothing: the target and
    // the read position keep their values.
    EXPECT_FALSE(HK::utils::Deserialize(&buffer, word));
    EXPECT_EQ(word, 0x04030201u);
    EXPECT_EQ(buffer.tell_read(), 4u);

    unsigned char two[2] = {};
    // From position 4 a wrapped sum would be 3, which looks as if it were within the 6 bytes.
    EXPECT_FALSE(buffer.read(two, UINT64_MAX)); // no overflow of position + count
    EXPECT_TRUE(buffer.read(two, 2));
    EXPECT_EQ(two[1], 6);
    EXPECT_EQ(buffer.length(), 0u);

    buffer.write(bytes, 2); // not supported: nothing changes
    EXPECT_EQ(buffer.tell_write(), 6u);
    EXPECT_EQ(buffer.seek_read(0x100000002ull), 2u); // low 32 bits
    // length() counts the unread bytes, here 6 - 2.
    EXPECT_EQ(buffer.length(), 4u);
    EXPECT_EQ(buffer.seek_write(100), 100u); // beyond the end: nothing left to read
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_FALSE(buffer.read(two, 1));
    // The requested size comes back although data() is null afterwards, so the result does not
    // show that there is storage.
    EXPECT_EQ(buffer.set_length(8), 8u);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_FALSE(HK::utils::Deserialize<unsigned int>(nullptr, word));
}

} // namespace
} // namespace plugin_test
