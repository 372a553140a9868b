/*
 * Checks how a PlcConfig translates and measures register addresses. The config picks an area by
 * index, a rule of that area scales the address into a virtual one, and an address range then
 * shifts it into a physical one. The rule is tested alone first, then the whole path, then the
 * lengths, continuity, next addresses and spans that depend on the same maps. Maps are built in
 * memory by small helpers, and where a table of cases runs, a trace names the failing row. The
 * tests share only constants and helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "regmap/plc_config.h"
#include "testbed/blob_writer.h"

using namespace OrvaDrivers;
using testbed::MakeRange;
using testbed::MakeRule;

namespace {

constexpr uint32_t kNone = kNoAddress;
// Ordered comparisons with NaN are false, so a limit check that only asks "too low or too high"
// lets it through. The NaN rows require kNone all the same.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Takes both lists by value so that tests can write them in braces, then moves them in. The order
// of the rules matters: an earlier rule that translates wins, and the first one gives the area its
// kind.
RegisterMapInfo Area(std::vector<datatype_conf> rules, std::vector<virtual_address> ranges,
                     uint32_t step = 1) {
    RegisterMapInfo area;
    area.type_confs = std::move(rules);
    area.address_ranges = std::move(ranges);
    area.address_step = step;
    return area;
}

// The area gets index 0 and is the only one, so index 1 is the first that a lookup has to refuse.
PlcConfig Map(RegisterMapInfo area) {
    PlcConfig conf;
    conf.areas.push_back(std::move(area));
    return conf;
}

// One rule over 0..999 of the given kind, identity translation and range.
PlcConfig KindMap(uint32_t kind, uint32_t step = 1) {
    // MakeRule takes the first and last address, the ratio, the offset, the rounding mode (0 down,
    // 1 up, 2 exact) and the kind. Both ends are included, so 1000 is the first address that no
    // rule covers.
    return Map(Area({MakeRule(0, 999, 1.0, 0, 0, kind)}, {MakeRange(0, 999, 0, 999)}, step));
}

} // namespace

// In exact mode the signed 32-bit limit holds for the scaled address, not for the sum with the
// offset: 10 fits, and adding INT32_MAX wraps to 0x80000009, while a scaled 3000000000 is refused.
// The other modes clamp finite results instead, so a ratio of -1e10 gives 0, yet an infinite ratio
// gives kNone. Address 0 times infinity is NaN, which is why that row uses address 0.
TEST(VirtualAddress, ScalesOffsetsAndRounds) {
    struct Case {
        const char* what;
        datatype_conf rule;
        uint32_t address, bit, expected;
    };
    // 7 * 0.5 is 3.5, which gives 3 rounded down, 4 rounded up and no address in exact mode. Exact
    // mode accepts a result very near a whole number, to absorb floating-point error: 0.995
    // becomes 1 and 11.005 becomes 11, but 0.99 and 0.01 are already too far off. Only exact mode
    // adds the bit, as in 10 * 16 + 5 = 165.
    const Case cases[] = {
        {"down", MakeRule(0, 999, 0.5, 0, 0, 5), 7, 0, 3},
        {"up", MakeRule(0, 999, 0.5, 0, 1, 5), 7, 0, 4},
        {"exact rejects a half", MakeRule(0, 999, 0.5, 0, 2, 5), 7, 0, kNone},
        {"exact adds the bit", MakeRule(0, 999, 16, 0, 2, 2), 10, 5, 165},
        {"down ignores the bit", MakeRule(0, 999, 16, 0, 0, 2), 10, 5, 160},
        {"up ignores the bit", MakeRule(0, 999, 16, 0, 1, 2), 10, 5, 160},
        {"exact rounds 0.995 up", MakeRule(0, 999, 0.995, 0, 2, 5), 1, 0, 1},
        {"exact rounds 0.005 down", MakeRule(0, 999, 1.005, 10, 2, 5), 1, 0, 11},
        {"exact rejects the upper limit", MakeRule(0, 999, 0.99, 0, 2, 5), 1, 0, kNone},
        {"exact rejects the lower limit", MakeRule(0, 999, 0.01, 0, 2, 5), 1, 0, kNone},
        {"exact with a negative offset", MakeRule(0, 999, 1, -3, 2, 5), 10, 0, 7},
        {"exact wraps in 32 bits", MakeRule(0, 999, 1, INT32_MAX, 2, 5), 10, 0, 0x80000009u},
        {"negative offset floors at 0", MakeRule(0, 999, 1, -50, 0, 5), 7, 0, 0},
        {"negative offset ceils at 0", MakeRule(0, 999, 1, -50, 1, 5), 7, 0, 0},
        {"largest address", MakeRule(0, 0xFFFFFFFFu, 1, 0, 0, 0), 0xFFFFFFFEu, 0, 0xFFFFFFFEu},
        {"beyond the largest clamps", MakeRule(0, 999, 1e10, 0, 0, 0), 1, 0, kNone},
        {"below 0 clamps", MakeRule(0, 999, -1e10, 0, 1, 0), 1, 0, 0},
        {"before the rule", MakeRule(10, 20, 1, 0, 0, 0), 9, 0, kNone},
        {"after the rule", MakeRule(10, 20, 1, 0, 0, 0), 21, 0, kNone},
        {"unknown mode", MakeRule(0, 999, 1, 0, 3, 0), 5, 0, kNone},
        {"exact beyond 32 bits", MakeRule(0, 999, 1e10, 0, 2, 5), 1, 0, kNone},
        {"exact below 32 bits", MakeRule(0, 999, -1e10, 0, 2, 5), 1, 0, kNone},
        {"exact beyond signed 32 bits", MakeRule(0, 0xFFFFFFFFu, 1, 0, 2, 5), 3000000000u, 0,
         kNone},
        {"NaN ratio, down", MakeRule(0, 999, kNaN, 0, 0, 5), 1, 0, kNone},
        {"NaN ratio, up", MakeRule(0, 999, kNaN, 0, 1, 5), 1, 0, kNone},
        {"NaN ratio, exact", MakeRule(0, 999, kNaN, 0, 2, 5), 1, 0, kNone},
        {"infinite ratio, down", MakeRule(0, 999, kInf, 0, 0, 5), 0, 0, kNone},
        {"negative infinite ratio, up", MakeRule(0, 999, -kInf, 0, 1, 5), 1, 0, kNone},
        {"infinite ratio, exact", MakeRule(0, 999, kInf, 0, 2, 5), 1, 0, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.rule.get_virtual_address(c.address, c.bit));
        // Leaving the bit out must mean bit 0, so only rows with bit 0 can be repeated through the
        // shorter call.
        if (c.bit == 0) {
            EXPECT_EQ(c.expected, c.rule.get_virtual_address(c.address));
        }
    }
}

TEST(PhysicalAddress, TranslatesThroughRuleAndRange) {
    // Virtual 0..499 lies at physical 100..599. Address 7 at ratio 0.5 becomes virtual 3 and then
    // 103, so a skipped range step would show in the result.
    const virtual_address shifted = MakeRange(0, 499, 100, 599);
    const virtual_address identity = MakeRange(0, 0xFFFFFFFEu, 0, 0xFFFFFFFEu);
    struct Case {
        const char* what;
        RegisterMapInfo area;
        uint32_t code, address, expected;
    };
    // In kinds 2 and 4 a code below 64 is the bit to add: code 63 gives 160 + 63 = 223, while 64
    // and 83 add nothing. Kind 1 adds whatever code it gets, 160 + 83 = 243, and kind 5 adds none.
    // A rule that covers the address but cannot translate it, here through mode 3, passes the
    // search on to the next rule, giving 5 + 1000 = 1005.
    const Case cases[] = {
        {"down", Area({MakeRule(0, 999, 0.5, 0, 0, 5)}, {shifted}), 83, 7, 103},
        {"up", Area({MakeRule(0, 999, 0.5, 0, 1, 5)}, {shifted}), 83, 7, 104},
        {"exact half", Area({MakeRule(0, 999, 0.5, 0, 2, 5)}, {shifted}), 83, 7, kNone},
        {"kind 2 bit code", Area({MakeRule(0, 999, 16, 0, 2, 2)}, {identity}), 5, 10, 165},
        {"kind 2 last bit code", Area({MakeRule(0, 999, 16, 0, 2, 2)}, {identity}), 63, 10, 223},
        {"kind 2 word code", Area({MakeRule(0, 999, 16, 0, 2, 2)}, {identity}), 83, 10, 160},
        {"kind 2 bit of a bit area", Area({MakeRule(0, 999, 16, 0, 2, 2)}, {identity}), 64, 10,
         160},
        {"kind 4 bit code", Area({MakeRule(0, 999, 16, 0, 2, 4)}, {identity}), 3, 10, 163},
        {"kind 1 any code", Area({MakeRule(0, 999, 16, 0, 2, 1)}, {identity}), 83, 10, 243},
        {"kind 5 bit code", Area({MakeRule(0, 999, 16, 0, 2, 5)}, {identity}), 5, 10, 160},
        {"second range",
         Area({MakeRule(0, 999, 1, 0, 0, 5)}, {shifted, MakeRange(500, 999, 0, 499)}), 83, 600,
         100},
        {"first rule untranslatable",
         Area({MakeRule(0, 99, 1, 0, 3, 5), MakeRule(0, 999, 1, 1000, 0, 5)}, {identity}), 83, 5,
         1005},
        {"first rule wins",
         Area({MakeRule(0, 99, 1, 0, 0, 5), MakeRule(0, 999, 1, 1000, 0, 5)}, {identity}), 83, 5,
         5},
        {"no range covers", Area({MakeRule(0, 999, 1, 0, 0, 5)}, {shifted}), 83, 500, kNone},
        {"no rule covers", Area({MakeRule(0, 999, 1, 0, 0, 5)}, {shifted}), 83, 1000, kNone},
        {"no kind", Area({MakeRule(0, 999, 1, 0, 0, kNoAreaKind)}, {identity}), 83, 5, kNone},
        {"no rules", Area({}, {identity}), 83, 5, kNone},
        {"NaN ratio", Area({MakeRule(0, 999, kNaN, 0, 0, 5)}, {identity}), 83, 5, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlcConfig conf = Map(c.area);
        EXPECT_EQ(c.expected, conf.get_physical_address(0, c.code, c.address));
    }
    // An index past the last area, or a config with no areas, gives kNone rather than an
    // out-of-bounds read.
    const PlcConfig conf = KindMap(5);
    EXPECT_EQ(kNone, conf.get_physical_address(1, 83, 5));
    EXPECT_EQ(kNone, PlcConfig{}.get_physical_address(0, 83, 5));
}

TEST(AddressLength, FollowsTheKindAndTheCode) {
    struct Case {
        uint32_t kind, code, expected;
    };
    // The same code has a different length in each kind: 89 is 1 in kind 0, 32 in kind 2 and 2 in
    // kind 9. Code 90 has no fixed length in kinds 2 and 8, yet kind 10 answers 2 for it too.
    const Case cases[] = {
        {0, 89, 1},  {1, 5, 1},      {2, 5, 8},      {2, 82, 8},  {3, 83, 16},     {3, 85, 16},
        {4, 86, 32}, {2, 89, 32},    {2, 90, kNone}, {5, 85, 1},  {6, 5, 1},       {7, 86, 2},
        {9, 89, 2},  {8, 90, kNone}, {10, 83, 2},    {10, 90, 2}, {11, 83, kNone}, {12, 83, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
        EXPECT_EQ(c.expected, KindMap(c.kind).get_addr_length(0, 5, c.code));
    }
    const PlcConfig conf = KindMap(5);
    EXPECT_EQ(kNone, conf.get_addr_length(0, 1000, 83)); // no rule covers
    EXPECT_EQ(kNone, conf.get_addr_length(1, 5, 83));    // no such area
    // The largest index catches a bounds check that adds 1 first, since the sum would wrap to 0
    // and pass.
    EXPECT_EQ(kNone, conf.get_addr_length(0xFFFFFFFFu, 5, 83));
}

TEST(Continuity, SameRangeOrNoRange) {
    const PlcConfig conf = Map(Area({MakeRule(0, 999, 1, 0, 0, 5)},
                                    {MakeRange(0, 99, 0, 99), MakeRange(100, 199, 1000, 1099)}));
    struct Case {
        uint32_t first, second;
        bool expected;
    };
    // 500 and 600 count as continuous because neither is in a range, while 5 and 500 are split by
    // the end of one. Being neighbours is not enough: no single range holds both 99 and 100.
    const Case cases[] = {
        {5, 99, true},   {1000, 1099, true}, {5, 1000, false}, {500, 600, true},
        {5, 500, false}, {500, 5, false},    {99, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.second);
        EXPECT_EQ(c.expected, conf.check_continuity(0, c.first, c.second));
    }
    EXPECT_FALSE(conf.check_continuity(1, 5, 6));
    // 500 and 600 are continuous in area 0, so a false here can only come from the bad index.
    EXPECT_FALSE(conf.check_continuity(0xFFFFFFFFu, 500, 600));
}

TEST(NextAddress, StepsByCodeAndKind) {
    constexpr uint32_t kStep = 2;
    constexpr uint32_t kAt = 10;
    struct Case {
        uint32_t kind, code, next_code, expected;
    };
    // A bit code stays on the address while the next code is equal or higher, and moves one step
    // when it falls, as from 5 to 3. Other codes move by their size in steps: 86 in kind 8 takes
    // four, from 10 to 18. In kind 2, code 80 takes two steps when a wider code such as 83
    // follows, from 10 to 14. Kinds 1 and 12 have no next address for code 83.
    const Case cases[] = {
        {5, 5, 3, kAt + kStep},
        {5, 3, 5, kAt},
        {5, 5, 5, kAt},
        {5, 63, 83, kAt},
        {1, 5, 3, kAt + kStep},
        {0, 86, 86, kAt + kStep},
        {2, 80, 83, kAt + 2 * kStep},
        {2, 80, 89, kAt + 2 * kStep},
        {2, 82, 80, kAt + kStep},
        {7, 81, 90, kAt + kStep},
        {5, 83, 80, kAt + 2 * kStep},
        {8, 86, 80, kAt + 4 * kStep},
        {6, 90, 80, kAt + kStep},
        {2, 64, 80, kAt + kStep},
        {3, 86, 80, kAt + 2 * kStep},
        {3, 83, 80, kAt + kStep},
        {9, 89, 80, kAt + 2 * kStep},
        {4, 86, 80, kAt + kStep},
        {10, 86, 80, kAt + kStep},
        {11, 90, 80, kAt + kStep},
        {1, 83, 80, kNone},
        {12, 83, 80, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " code " << c.code << " next " << c.next_code);
        const PlcConfig conf = KindMap(c.kind, kStep);
        EXPECT_EQ(c.expected, conf.areas[0].get_next_address(kAt, c.code, c.next_code));
    }
    // A bit code needs no rule; any other code does.
    const PlcConfig conf = KindMap(2, kStep);
    const RegisterMapInfo& area = conf.areas[0];
    // 1000 lies just past the rule, and 0 is below 7, so the bit code still moves on to 1002.
    EXPECT_EQ(1000u + kStep, area.get_next_address(1000, 7, 0));
    EXPECT_EQ(kNone, area.get_next_address(1000, 83, 83));
}

TEST(ChannelSpan, FollowsTheKindTheCodeAndTheLength) {
    struct Case {
        uint32_t kind;
        int32_t code, length, expected;
    };
    // Kinds 2 to 4 count a text as 8 per byte, so length 11 spans 88. Kinds 5 to 10 count two
    // bytes to a register and round up, so 11 spans 6. Kind 11 spans 4 whatever the code or
    // length.
    const Case cases[] = {
        {0, 86, 0, 1},
        {1, 90, 11, 1},
        {2, 5, 0, 1},
        {2, 64, 0, 8},
        {2, 82, 0, 8},
        {2, 83, 0, 16},
        {2, 89, 0, 32},
        {2, 90, 11, 88},
        {2, -1, 0, 1},
        {3, 63, 0, 1},
        {3, 80, 0, 16},
        {3, 85, 0, 16},
        {3, 86, 0, 32},
        {3, 90, 11, 88},
        {4, 5, 0, 1},
        {4, 64, 0, 32},
        {4, 89, 0, 32},
        {4, 90, 11, 88},
        {5, 82, 0, 1},
        {5, 83, 0, 2},
        {5, 86, 0, 4},
        {5, 90, 11, 6},
        {6, 89, 0, 4},
        {6, 90, 11, 6},
        {7, 86, 0, 2}, // two registers: kind 7 never starts late
        {7, 85, 0, 2},
        {7, 90, 11, 6},
        {8, 89, 0, 3},
        {8, 90, 11, 6},
        {9, 85, 0, 1},
        {9, 86, 0, 2},
        {9, 90, 11, 6},
        {10, 80, 0, 2},
        {10, -5, 0, 2},
        {10, 90, 11, 6},
        {11, 90, 11, 4},
        {11, 5, 0, 4},
        {12, 86, 0, 1},
        {5, -1, 0, 1},
        {5, 94, 7, 4},
        // a text covers every register it touches: its odd last byte, and in
        // kind 8 the register an odd address starts in the middle of
        {9, 90, 1, 1},
        {9, 90, 4, 2},
        {5, 90, 4, 2},
        {8, 90, 4, 3},
        {8, 90, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " code " << c.code << " length " << c.length);
        // Address 5 is odd on purpose: in kind 8 it starts mid-register, so a text of 4 bytes
        // touches (1 + 4) / 2 rounded up, 3 registers, where kind 9 needs 2.
        const Channel channel = testbed::MakeChannel(0, 5, c.code, c.length);
        EXPECT_EQ(c.expected, KindMap(c.kind).channel_span(channel));
    }
    const PlcConfig conf = KindMap(2);
    for (const Channel& channel :
         {testbed::MakeChannel(0, 1000, 86), testbed::MakeChannel(1, 5, 86),
          testbed::MakeChannel(-1, 5, 86), testbed::MakeChannel(0, -1, 86)}) {
        SCOPED_TRACE(testing::Message()
                     << "area " << channel.area << " address " << channel.address);
        // A channel that cannot be placed, through its area or its address, spans 1 and not kNone,
        // unlike get_addr_length.
        EXPECT_EQ(1, conf.channel_span(channel));
    }
}

TEST(AreaKind, IsTheKindOfTheFirstRule) {
    PlcConfig conf;
    // The two rules differ in kind so that taking the last one would show. The ranges stay empty
    // because the kind does not depend on them.
    conf.areas.push_back(Area({MakeRule(0, 9, 1, 0, 0, 7), MakeRule(0, 9, 1, 0, 0, 2)}, {}));
    conf.areas.push_back(Area({}, {}));
    EXPECT_EQ(7u, conf.areas[0].area_kind());
    EXPECT_EQ(7u, conf.area_kind(0));
    EXPECT_EQ(kNoAreaKind, conf.areas[1].area_kind());
    EXPECT_EQ(kNoAreaKind, conf.area_kind(1));
    EXPECT_EQ(kNoAreaKind, conf.area_kind(2));
    // Areas of channels are signed, so -1 must be refused before it is used as an index.
    EXPECT_EQ(kNoAreaKind, conf.area_kind(-1));
}
