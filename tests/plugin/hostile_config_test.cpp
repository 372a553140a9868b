/*
 * Spoils a valid configuration, either by cutting its blob short or by changing single fields, and
 * gives the result to the driver. Where the driver accepts it, Exercise connects a simulated
 * station and then plans, collects, writes and changes an address. Few results are compared on the
 * way: the tests mainly need the calls to return, and a bad memory access shows best when they run
 * under a memory checker.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"
#include "tests/support/case_name.h"

// Configurations no honest host writes: every one is refused with 3004 or
// driven through a whole life (set-up, planning, collection, writes and an
// address change) without touching memory it does not own.
namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// The table of hostile cases changes areas and channels by their index here, so the order matters:
// channel 4 must stay the text and area 2 the last one.
BlobDevice ExampleDevice() {
    BlobDevice device;
    device.areas.push_back(SimpleArea("CO", 1, 15, 0, 64));
    device.areas.push_back(SimpleArea("HR", 3, 16, 9, 60));
    device.areas.push_back(SimpleArea("HB", 3, 6, 5, 30));
    device.channels.push_back(MakeChannel(0, 0, kCodeBitOfBitArea));
    device.channels.push_back(MakeChannel(0, 3, kCodeBitOfBitArea));
    device.channels.push_back(MakeChannel(1, 0, kCodeU16));
    device.channels.push_back(MakeChannel(1, 2, kCodeFloat));
    device.channels.push_back(MakeChannel(1, 6, kCodeText, 6));
    device.channels.push_back(MakeChannel(1, 9, 4));
    device.channels.push_back(MakeChannel(2, 1, kCodeS8));
    return device;
}

// Whatever the driver accepted, it must survive being used.
void Exercise(Rig& rig, MemoryStation& station) {
    // The station itself serves as the communication object, without a serial line between. It has
    // to be set before the first collection.
    rig.driver->UpdataCommunication(&station);
    const std::vector<int> references = rig.References();
    rig.ChangeReferences(references);
    const int blocks = static_cast<int>(rig.driver->GetBlocks().size());
    // The blocks are counted once the references are set, and one more collection than there are
    // blocks is run: three blocks give four rounds.
    for (int step = 0; step <= blocks; ++step) {
        const int result = rig.Collect(references);
        // A spoiled configuration may ask for something the station does not answer, so a failed
        // exchange is allowed; other codes are not.
        EXPECT_TRUE(result == kResultDone || result > kExchangeFailedBase) << result;
    }
    const int channels = static_cast<int>(references.size());
    for (int channel = 0; channel < channels; ++channel) {
        double value = 3.0;
        // The result is ignored on purpose, as a spoiled channel may be refused or written; the
        // call only has to return.
        rig.driver->WriteChannel(channel, DT_DOUBLE, &value);
    }
    // A configuration may be accepted with no channels, and channels - 1 would then be -1.
    if (channels > 0) {
        rig.driver->SetChannelAddress(channels - 1, 1);
        rig.driver->SetChannelAddress(channels - 1, 0);
    }
}

TEST(HostileConfig, EveryTruncationIsRefusedOrSafe) {
    const Bytes whole = testbed::WriteBlob(ExampleDevice());
    MemoryStation station(1);
    int accepted = 0;
    for (size_t length = 0; length <= whole.size(); ++length) {
        Rig rig;
        // The copy is exactly as long as the cut, so a read past its end leaves the allocation and
        // a memory checker can see it. A pointer into the whole blob would hide such a read.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        const int result =
            rig.driver->InitDevice(length == 0 ? nullptr : cut.data(), static_cast<int>(length));
        // A cut may fall where the rest still reads as a configuration, so both results are
        // allowed at each length, and what is accepted gets used.
        ASSERT_TRUE(result == kResultDone || result == kResultBadBlob) << length;
        if (result == kResultDone) {
            ++accepted;
            Exercise(rig, station);
        }
    }
    EXPECT_GT(accepted, 0); // the whole blob at least
}

// The change is made to the device description before it is turned into a blob; result is what the
// driver must answer to that blob.
struct HostileCase {
    const char* name;
    std::function<void(BlobDevice&)> spoil;
    int result;
};

// GoogleTest finds this function by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileBlob : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileBlob, IsRefusedOrDrivenSafely) {
    BlobDevice device = ExampleDevice();
    GetParam().spoil(device);
    Rig rig;
    ASSERT_EQ(rig.Init(device), GetParam().result);
    if (GetParam().result == kResultDone) {
        MemoryStation station(1);
        Exercise(rig, station);
    }
}

// All 32 bits are set: the largest unsigned count, and -1 where the field is taken as a signed
// number.
constexpr uint32_t kHuge = 0xFFFFFFFFu;

// The count fields are set apart from the lists they count, so the blob announces more entries
// than it holds. A count of 65535 areas or rules is still accepted, while 65536 rules are refused.
// Impossible channel counts, even -5, do not cause a refusal, so those cases go on to Exercise.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileBlob,
    ::testing::Values(
        HostileCase{"area_count_max", [](BlobDevice& d) { d.area_count = kHuge; }, kResultBadBlob},
        HostileCase{"range_count_max", [](BlobDevice& d) { d.areas[1].range_count = kHuge; },
                    kResultBadBlob},
        HostileCase{"rule_count_max", [](BlobDevice& d) { d.areas[1].rule_count = kHuge; },
                    kResultBadBlob},
        HostileCase{"area_count_at_limit", [](BlobDevice& d) { d.area_count = 65535; },
                    kResultDone},
        HostileCase{"last_rule_count_at_limit",
                    [](BlobDevice& d) { d.areas[2].rule_count = 65535; }, kResultDone},
        HostileCase{"rule_count_over_limit", [](BlobDevice& d) { d.areas[0].rule_count = 65536; },
                    kResultBadBlob},
        HostileCase{"property_length_max", [](BlobDevice& d) { d.property_length = kHuge; },
                    kResultBadBlob},
        HostileCase{"channel_count_max", [](BlobDevice& d) { d.channel_count = INT32_MAX; },
                    kResultDone},
        HostileCase{"channel_count_negative", [](BlobDevice& d) { d.channel_count = -5; },
                    kResultDone},
        HostileCase{"channels_in_missing_areas",
                    [](BlobDevice& d) {
                        // With three areas the valid indexes are 0 to 2: 3 is the first one past
                        // the end, -1 lies before the start and INT32_MAX is far outside.
                        d.channels[2].area = 3;
                        d.channels[3].area = -1;
                        d.channels[4].area = INT32_MAX;
                    },
                    kResultDone},
        HostileCase{"areas_without_rules",
                    [](BlobDevice& d) {
                        // Without rules no address has a layout, yet planning and writing still
                        // have to cope with the channels there.
                        for (auto& area : d.areas) {
                            area.rules.clear();
                        }
                    },
                    kResultDone},
        HostileCase{"areas_without_ranges",
                    [](BlobDevice& d) {
                        for (auto& area : d.areas) {
                            area.ranges.clear();
                        }
                    },
                    kResultDone},
        HostileCase{"negative_lengths_and_codes",
                    [](BlobDevice& d) {
                        d.channels[5].data_type = -3;
                        d.channels[6].physical_address = -100;
                    },
                    kResultDone},
        // a text of no bytes is refused when the configuration is read
        HostileCase{"negative_text_length", [](BlobDevice& d) { d.channels[4].string_length = -7; },
                    kResultBadBlob},
        HostileCase{"huge_text_and_addresses",
                    [](BlobDevice& d) {
                        // Adding even 1 to these values overflows a signed 32-bit int, so an end
                        // computed as address plus length must not be taken for a small number.
                        d.channels[4].string_length = INT32_MAX;
                        d.channels[2].address = INT32_MAX;
                        d.channels[2].physical_address = INT32_MAX;
                    },
                    kResultDone},
        HostileCase{"zero_and_huge_block_limits",
                    [](BlobDevice& d) {
                        // A limit of 0 leaves no room for even one value in a block, and kHuge
                        // sets no practical bound; planning has to come to an end with both.
                        d.areas[0].max_block = 0;
                        d.areas[1].max_block = kHuge;
                    },
                    kResultDone},
        HostileCase{"unreadable_unwritable_areas",
                    [](BlobDevice& d) {
                        for (auto& area : d.areas) {
                            area.read_code = 255;
                            area.write_code = 255;
                        }
                    },
                    kResultDone}),
    fieldlink_test::CaseName());

// Created, configured and destroyed many times: the memory checks of the test
// run (valgrind, LeakSanitizer) see every byte given back.
TEST(HostileConfig, ManyLivesLeaveNothingBehind) {
    // The blob is built once, so the loop repeats only the driver's own life.
    const Bytes blob = testbed::WriteBlob(ExampleDevice());
    MemoryStation station(1);
    for (int life = 0; life < 10000; ++life) {
        Rig rig;
        ASSERT_EQ(rig.driver->InitDevice(blob.data(), static_cast<int>(blob.size())), kResultDone);
        rig.driver->UpdataCommunication(&station);
        const std::vector<int> references = rig.References();
        rig.ChangeReferences(references);
        ASSERT_EQ(rig.Collect(references), kResultDone);
        // Cleanup is called explicitly and the rig is destroyed right after it, so each life also
        // covers destruction of a driver already cleaned up.
        ASSERT_EQ(rig.driver->CleanupDevice(), kResultDone);
    }
}

} // namespace
} // namespace plugin_test
