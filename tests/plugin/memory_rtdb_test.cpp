/*
 * Checks the in-memory database that stands in for the real one in the driver tests: which
 * channels it finds, how it converts stored numbers and what it counts. Each test builds its own
 * database and sets up the same channel layout before storing by channel number or by name. It
 * then compares return codes, slot contents and counters. A result of 0 means stored, -1 no such
 * channel and -2 a value the target's type can't take.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "testbed/memory_rtdb.h"

namespace plugin_test {
namespace {

using testbed::MemoryRtdb;

// Channels 0 int, 1 double, 2 text; 3 left unconfigured below 4 int.
void Configure(MemoryRtdb& db) {
    db.ConfigureChannel(0, DT_INT);
    db.ConfigureChannel(1, DT_DOUBLE);
    db.ConfigureChannel(2, DT_TEXT);
    db.ConfigureChannel(4, DT_INT);
}

TEST(MemoryRtdb, ChannelLookupEnds) {
    MemoryRtdb db;
    Configure(db);
    // Covers both sides of the range: negatives, the unconfigured gap at 3, and 5, the first
    // number past the highest channel.
    for (const int channel : {-1, INT_MIN, 3, 5, 1000}) {
        DATATYPE type = DT_UNKNOWN;
        EXPECT_EQ(db.GetValueTypeByChannel(channel, type), -1) << channel;
        // A failed lookup must leave the caller's variable as it was.
        EXPECT_EQ(type, DT_UNKNOWN) << channel;
        EXPECT_EQ(db.SetValueByChannel(channel, 1), -1) << channel;
        EXPECT_EQ(db.Channel(channel), nullptr) << channel;
    }
    DATATYPE type = DT_UNKNOWN;
    EXPECT_EQ(db.GetValueTypeByChannel(4, type), 0);
    EXPECT_EQ(type, DT_INT);
    // One refused store per loop pass: attempts are counted even when no channel is found, while
    // successful stores stay at 0.
    EXPECT_EQ(db.channel_store_calls(), 5);
    EXPECT_EQ(db.channel_stores(), 0);

    db.Clear();
    EXPECT_EQ(db.GetValueTypeByChannel(0, type), -1);
    EXPECT_EQ(db.SetValueByChannel(4, 1), -1);
    EXPECT_EQ(db.Channel(0), nullptr);
    // Clearing must not prevent a channel from being configured again, here with 0 below it left
    // unconfigured.
    db.ConfigureChannel(1, DT_DOUBLE);
    EXPECT_EQ(db.SetValueByChannel(1, 7), 0);
    EXPECT_EQ(db.Channel(1)->number, 7.0);
}

TEST(MemoryRtdb, ChannelStoresConvertAndCount) {
    struct Case {
        const char* name;
        int channel;
        bool as_int; // else stored as a double
        int integer;
        double number;
        int result;
        int want_integer;
        double want_number;
    };
    const Case cases[] = {
        {"int into int", 0, true, INT_MIN, 0.0, 0, INT_MIN, 0.0},
        {"int into double", 1, true, -123456789, 0.0, 0, 0, -123456789.0},
        {"double into int truncates", 0, false, 0, -2.9, 0, -2, 0.0},
        {"double into int saturates high", 0, false, 0, 1e12, 0, INT_MAX, 0.0},
        {"double into int saturates low", 0, false, 0, -1e12, 0, INT_MIN, 0.0},
        {"double into double", 1, false, 0, 0.25, 0, 0, 0.25},
        {"int into text", 2, true, 5, 0.0, -2, 0, 0.0},
        {"double into text", 2, false, 0, 5.0, -2, 0, 0.0},
    };
    // A fresh database per row keeps the expected counts at exactly 0 or 1.
    for (const Case& c : cases) {
        MemoryRtdb db;
        Configure(db);
        const int result = c.as_int ? db.SetValueByChannel(c.channel, c.integer)
                                    : db.SetValueByChannel(c.channel, c.number);
        EXPECT_EQ(result, c.result) << c.name;
        const MemoryRtdb::Slot* slot = db.Channel(c.channel);
        // Stops the whole test, not just this row, before a null slot is dereferenced.
        ASSERT_NE(slot, nullptr) << c.name;
        EXPECT_EQ(slot->integer, c.want_integer) << c.name;
        EXPECT_EQ(slot->number, c.want_number) << c.name;
        const bool took = c.result == 0;
        EXPECT_EQ(slot->stores, took ? 1 : 0) << c.name;
        // The slot records the type of the value passed in, not the channel's own: -2.9 into int
        // channel 0 leaves integer -2 but stored_as DT_DOUBLE.
        EXPECT_EQ(slot->stored_as, took ? (c.as_int ? DT_INT : DT_DOUBLE) : DT_UNKNOWN) << c.name;
        EXPECT_EQ(db.calls(), 1) << c.name;
        EXPECT_EQ(db.channel_store_calls(), 1) << c.name;
        EXPECT_EQ(db.channel_stores(), took ? 1 : 0) << c.name;
        EXPECT_EQ(db.name_store_calls(), 0) << c.name;
    }
}

TEST(MemoryRtdb, ResetCountersKeepsValues) {
    MemoryRtdb db;
    Configure(db);
    db.CreateInt("i");
    std::string text = "abc";
    EXPECT_EQ(db.SetValueByChannel(2, text), 0);
    EXPECT_EQ(db.SetValueByChannel(0, 9), 0);
    EXPECT_EQ(db.SetValueByName("i", 2.5), 0);
    // Refused, so it raises the attempts by name to 2 but leaves the successful stores at 1 and
    // the earlier 2 in place.
    EXPECT_EQ(db.SetValueByName("i", text), -2);
    EXPECT_EQ(db.name_store_calls(), 2);
    EXPECT_EQ(db.name_stores(), 1);
    EXPECT_EQ(db.channel_stores(), 2);
    EXPECT_EQ(db.Channel(2)->text, "abc");
    EXPECT_EQ(db.Channel(2)->stored_as, DT_TEXT);
    EXPECT_EQ(db.Variable("i")->integer, 2);
    EXPECT_EQ(db.Variable("i")->stored_as, DT_DOUBLE);

    db.ResetCounters();
    EXPECT_EQ(db.calls() + db.name_store_calls() + db.channel_store_calls(), 0);
    EXPECT_EQ(db.name_stores() + db.channel_stores(), 0);
    EXPECT_EQ(db.Channel(0)->stores, 0);
    EXPECT_EQ(db.Variable("i")->stores, 0);
    // Only the counts go back to zero; the value and the type it was stored as survive.
    EXPECT_EQ(db.Channel(0)->integer, 9);
    EXPECT_EQ(db.Channel(0)->stored_as, DT_INT);
}

} // namespace
} // namespace plugin_test
