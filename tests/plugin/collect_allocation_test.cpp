/*
 * Proves that collection stops allocating memory once it has warmed up. Ten calls let the driver
 * read its blocks and grow its buffers, then thirty more run between two readings of a global
 * allocation count, which must not move. The request count and the stored values show that those
 * thirty calls did real work.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/allocation_counter.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// Numbers, bits of registers and of a coil area, and a text channel of eight
// registers holding "AB温" in GB18030 or "A温" in UTF-16, then zeros: a text
// too long for a string's inline room.
struct AllocationCase {
    uint8_t string_encoding;
    uint16_t text[2];
    const char* stored_text;
};

// Both encodings must end up as the same kind of UTF-8 text: 0xCEC2 in GB18030 and 0x6E29 in
// UTF-16 become the three bytes E6 B8 A9.
const AllocationCase kAllocationCases[] = {
    {0, {0x4142, 0xCEC2}, "AB\xE6\xB8\xA9"},
    {1, {0x0041, 0x6E29}, "A\xE6\xB8\xA9"},
};

TEST(CollectAllocation, SteadyPollingAllocatesNothing) {
    for (const AllocationCase& test : kAllocationCases) {
        SCOPED_TRACE(testing::Message() << "string encoding " << int{test.string_encoding});
        BlobDevice device;
        device.property.string_encoding = test.string_encoding;
        device.areas.push_back(SimpleArea("HR", 3, 16, 9, 10));
        device.areas.push_back(SimpleArea("CO", 1, 15, 0, 16));
        const int codes[] = {kCodeU16, kCodeS32, kCodeFloat, kCodeBcd16, 3};
        // Steps of two leave room for the 32-bit codes, and the gap between the bases, with a
        // block limit of 10, keeps the two groups in separate blocks.
        for (int base : {0, 100}) {
            for (int i = 0; i < 5; ++i) {
                device.channels.push_back(MakeChannel(0, base + 2 * i, codes[i]));
            }
        }
        device.channels.push_back(MakeChannel(1, 5, kCodeBitOfBitArea));
        device.channels.push_back(MakeChannel(1, 9, kCodeBitOfBitArea));
        // Taken before the push, so it is the index of the text channel: 10 numbers and 2 coils
        // come first, which makes it 12.
        const int text = static_cast<int>(device.channels.size());
        device.channels.push_back(MakeChannel(0, 200, kCodeText, 16));
        MemoryStation station(1);
        station.holding[0] = 0x1234;
        station.holding[200] = test.text[0];
        station.holding[201] = test.text[1];
        station.coils[9] = 1;
        Rig rig;
        rig.Start(device, station, DT_DOUBLE);
        rig.db.ConfigureChannel(text, DT_TEXT);
        // Built once out here, because building the vector inside the counted loop would itself
        // allocate.
        const std::vector<int> references = rig.References();
        ASSERT_GE(rig.driver->GetBlocks().size(), 4u);

        for (int i = 0; i < 10; ++i) { // warm-up: every block once at least
            ASSERT_EQ(rig.Collect(references), kResultDone);
        }
        const long requests = station.requests;
        const long before = fieldlink_test::AllocationCount();
        for (int i = 0; i < 30; ++i) {
            rig.Collect(references);
        }
        EXPECT_EQ(fieldlink_test::AllocationCount() - before, 0);
        // One request a call, so a call that returned early without polling would show up here.
        EXPECT_EQ(station.requests, requests + 30);
        EXPECT_EQ(rig.db.Channel(0)->number, 0x1234);
        EXPECT_EQ(rig.db.Channel(11)->number, 1);
        EXPECT_STREQ(rig.db.Channel(text)->text.c_str(), test.stored_text);
    }
}

} // namespace
} // namespace plugin_test
