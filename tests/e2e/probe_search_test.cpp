// The probe's searches against a station made of the simulator's rules:
// the map, the largest request, the gap and what values look like.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/probe/largest_search.h"
#include "tools/probe/map_search.h"
#include "tools/probe/probe_report.h"
#include "tools/probe/timing.h"
#include "tools/probe/value_look.h"
#include "tools/sim/station_rules.h"

namespace {

using fieldlink_probe::Answer;
using fieldlink_probe::Span;
using fieldlink_probe::TableMap;

// Answers as the simulator would: by its rules, values = the address.
struct FakeStation {
    // With no holes set and the largest request left at 0, these rules leave the protocol's own
    // limits as the bound.
    fieldlink_sim::StationRules rules;
    // Counts each call, refused and silent ones too. The searches get the station through
    // std::ref, so the count lands in the test's own object and not in a copy.
    long reads = 0;

    // Builds a read request, lets the simulator's rules judge it and turns the verdict into the
    // Answer a search works with. No serial line is involved.
    Answer operator()(int table, int first, int count) {
        ++reads;
        // A read request as in Modbus RTU: unit 1, function code, start address and count, high
        // bytes first. The function code is table + 1, so the table numbers must follow the order
        // of read functions 1 to 4. Address 1234 goes out as 04 D2. The last two bytes, where a
        // frame carries its CRC, stay zero.
        const unsigned char request[8] = {1,
                                          static_cast<unsigned char>(table + 1),
                                          static_cast<unsigned char>(first >> 8),
                                          static_cast<unsigned char>(first & 0xFF),
                                          static_cast<unsigned char>(count >> 8),
                                          static_cast<unsigned char>(count & 0xFF),
                                          0,
                                          0};
        const int verdict = fieldlink_sim::RuleVerdict(rules, request, 8);
        Answer answer;
        // The protocol's limit goes before the rules' verdict, so a count above it gets exception
        // 3 even from a station set to stay silent.
        if (count > fieldlink_probe::InfoOf(table).limit) {
            answer.kind = Answer::kException;
            answer.exception = 3;
        } else if (verdict == fieldlink_sim::kRuleSilence) {
            answer.kind = Answer::kSilence;
        } else if (verdict > 0) {
            // A positive verdict is itself the exception code.
            answer.kind = Answer::kException;
            answer.exception = verdict;
        } else {
            answer.kind = Answer::kValues;
            for (int i = 0; i < count; ++i) {
                // Bit tables answer with the address as well, not with 0 or 1, so a value filed
                // under the wrong address shows in any table.
                answer.values.push_back(static_cast<uint16_t>(first + i));
            }
        }
        return answer;
    }
};

// The ranges left between the holes. The holes must be in ascending order, apart from each other
// and within from..to. For 10..300 with holes 10..20, 124..125 and 290..300, next goes 10, 21,
// 126, 301 and the result is 21..123 and 126..289.
std::vector<Span> Complement(int from, int to, const std::vector<Span>& holes) {
    std::vector<Span> ranges;
    int next = from;
    for (const auto& hole : holes) {
        // Strictly greater, so a hole that begins right at next adds no empty range.
        if (hole.first > next) {
            ranges.push_back({next, hole.first - 1});
        }
        next = hole.last + 1;
    }
    // A hole that ends at to leaves next at to + 1, and nothing follows it.
    if (next <= to) {
        ranges.push_back({next, to});
    }
    return ranges;
}

TEST(ProbeMap, FindsEveryHoleExactlyWithFewRequests) {
    const struct {
        int table;
        int from, to;
        std::vector<Span> holes;
        long most_requests;
    } cases[] = {
        // bits go 2000 to a request: 0..9999 with three holes in under 60
        {fieldlink_probe::kCoils, 0, 9999, {{1234, 1234}, {4321, 4325}, {8000, 8039}}, 59},
        {fieldlink_probe::kDiscrete, 0, 9999, {{0, 0}, {5000, 5999}, {9999, 9999}}, 59},
        // registers go 125 to a request: 80 requests read 10000 of them at best,
        // and a hole costs about two bisections of 125
        {fieldlink_probe::kHolding, 0, 9999, {{100, 199}, {5000, 5000}, {7000, 7011}}, 128},
        {fieldlink_probe::kInput, 10, 300, {{10, 20}, {124, 125}, {290, 300}}, 51},
        {fieldlink_probe::kHolding, 0, 999, {}, 8},
        {fieldlink_probe::kHolding, 0, 0, {{0, 0}}, 1},
    };
    // Each case starts with a fresh station, so neither holes nor the read count carry over.
    for (const auto& c : cases) {
        FakeStation station;
        for (const auto& hole : c.holes) {
            station.rules.holes[static_cast<size_t>(c.table)].push_back({hole.first, hole.last});
        }
        const TableMap map = fieldlink_probe::MapTable(c.table, c.from, c.to, std::ref(station));
        const std::string name = std::string(fieldlink_probe::InfoOf(c.table).option) + " " +
                                 std::to_string(c.from) + ".." + std::to_string(c.to);
        EXPECT_EQ(fieldlink_probe::SpanList(map.holes), fieldlink_probe::SpanList(c.holes)) << name;
        EXPECT_EQ(fieldlink_probe::SpanList(map.ranges),
                  fieldlink_probe::SpanList(Complement(c.from, c.to, c.holes)))
            << name;
        // The map's own count has to include the requests that were refused, since the station
        // counts those too.
        EXPECT_EQ(map.requests, station.reads) << name;
        EXPECT_LE(map.requests, c.most_requests) << name;
        EXPECT_TRUE(map.failure.empty()) << name << ": " << map.failure;
        std::printf("map of %s with %zu holes: %ld requests\n", name.c_str(), c.holes.size(),
                    map.requests);
        for (const auto& [address, value] : map.values) {
            // ASSERT and not EXPECT: one misplaced value ends the test instead of reporting up to
            // thousands of them.
            ASSERT_EQ(value, address) << name << ": a value from another address";
        }
    }
}

TEST(ProbeLargest, FindsTheLargestRequestExactly) {
    const struct {
        int table;
        int largest; // 0: the protocol's
        bool silent;
        std::vector<Span> holes;
        const char* described;
    } cases[] = {
        {fieldlink_probe::kHolding, 51, false, {}, "51 registers (52 refused: exception 3)"},
        {fieldlink_probe::kHolding, 1, true, {}, "1 registers (2 refused: no reply)"},
        {fieldlink_probe::kHolding, 0, false, {}, "125 registers (the protocol's limit)"},
        {fieldlink_probe::kInput, 124, true, {}, "124 registers (125 refused: no reply)"},
        {fieldlink_probe::kCoils, 800, false, {}, "800 bits (801 refused: exception 3)"},
        {fieldlink_probe::kDiscrete, 0, false, {}, "2000 bits (the protocol's limit)"},
        // no range long enough to see the limit
        {fieldlink_probe::kHolding, 0, false, {{40, 59}, {100, 2199}}, "at least 40 registers"},
    };
    for (const auto& c : cases) {
        FakeStation station;
        station.rules.largest[static_cast<size_t>(c.table)] = c.largest;
        station.rules.silent_beyond = c.silent;
        for (const auto& hole : c.holes) {
            station.rules.holes[static_cast<size_t>(c.table)].push_back({hole.first, hole.last});
        }
        // 0..2199 is longer than the 2000 bits one request may ask for, so a table without holes
        // has room to reach the protocol's limit. In the last case the holes leave only 0..39 and
        // 60..99, 40 registers each, hence "at least 40".
        TableMap map = fieldlink_probe::MapTable(c.table, 0, 2199, std::ref(station));
        fieldlink_probe::FindLargest(map, std::ref(station));
        const std::string described = fieldlink_probe::DescribeLargest(map);
        // rfind from position 0 can match only at the start, so the description may go on after
        // the expected words.
        EXPECT_EQ(described.rfind(c.described, 0), 0u) << described;
        // Requests refused for their size must not turn up as holes in the map.
        EXPECT_EQ(fieldlink_probe::SpanList(map.holes), fieldlink_probe::SpanList(c.holes))
            << described;
    }
}

TEST(ProbeTiming, SummarizesReplyTimesAndSuggestsATimeout) {
    std::vector<double> times;
    // Filled from the longest to the shortest, so the summary can't rely on the order in which
    // replies came.
    for (int i = 20; i >= 1; --i) {
        times.push_back(10.0 * i); // 10 .. 200 ms
    }
    const auto t = fieldlink_probe::Summarize(times);
    EXPECT_EQ(t.replies, 20);
    EXPECT_DOUBLE_EQ(t.min_ms, 10);
    // With an even number of times the median lies halfway between the 10th and 11th, 100 and 110.
    EXPECT_DOUBLE_EQ(t.median_ms, 105);
    EXPECT_DOUBLE_EQ(t.p95_ms, 190); // the 19th of 20
    EXPECT_DOUBLE_EQ(t.max_ms, 200);
    EXPECT_EQ(t.timeout_ms, 570);
    EXPECT_EQ(fieldlink_probe::Summarize({1.0, 2.0, 3.0}).timeout_ms,
              fieldlink_probe::kTimeoutFloorMs);
}

TEST(ProbeTiming, FindsTheGapByThePausesAsTheyWere) {
    // the station needs 37 ms; every pause comes out 3 ms longer than asked
    const struct {
        double needed;
        double overshoot;
    } cases[] = {{37, 3}, {0, 0}, {150, 0.5}, {37, 60}};
    for (const auto& c : cases) {
        const auto gap = fieldlink_probe::FindGap([&](double asked) {
            const double pause = asked + c.overshoot;
            // A trial reports whether the station answered and the pause as it really was, not the
            // one asked for.
            return fieldlink_probe::GapTrial{pause >= c.needed, pause};
        });
        EXPECT_GE(gap.needed_ms, c.needed) << c.needed;
        // Within 1 ms of the need, unless the overshoot alone is longer: with 60 ms of it, even a
        // pause of 0 comes out as 60, and no search can see below that.
        EXPECT_LE(gap.needed_ms, std::max(c.needed + 1.0, c.overshoot)) << c.needed;
        // Where no pause goes unanswered, as with a need of 0, this has to be a number below zero.
        EXPECT_LT(gap.unanswered_ms, c.needed) << c.needed;
        EXPECT_FALSE(gap.beyond);
    }
    // A station that answers after no pause at all must end the search with beyond set, not keep
    // it running.
    const auto never = fieldlink_probe::FindGap([](double asked) {
        return fieldlink_probe::GapTrial{false, asked};
    });
    EXPECT_TRUE(never.beyond);
}

TEST(ProbeTiming, OneLateWakeDoesNotShortenTheGap) {
    // the station needs 37 ms, but once hears a shorter pause late and answers it
    for (int lucky = 0; lucky < 5; ++lucky) {
        int short_pauses = 0;
        const fieldlink_probe::GapFn station = [&](double asked) {
            // The && keeps short_pauses from counting pauses of 37 ms or more, so lucky picks
            // which of the too short pauses gets answered.
            const bool late = asked < 37 && short_pauses++ == lucky;
            return fieldlink_probe::GapTrial{late || asked >= 37, asked};
        };
        // The plain search is fooled wherever the lucky answer falls, which shows that the check
        // below tests something.
        EXPECT_LT(fieldlink_probe::FindGap(station).needed_ms, 37) << lucky;
        // The station shares this counter by reference; without the reset the second search would
        // meet no lucky answer.
        short_pauses = 0;
        const auto gap = fieldlink_probe::FindGap(fieldlink_probe::AskedTwice(station));
        EXPECT_GE(gap.needed_ms, 37) << lucky;
        EXPECT_LE(gap.needed_ms, 38) << lucky;
        EXPECT_LT(gap.unanswered_ms, 37) << lucky;
    }
}

uint16_t High(uint32_t v) {
    return static_cast<uint16_t>(v >> 16);
}
uint16_t Low(uint32_t v) {
    return static_cast<uint16_t>(v & 0xFFFF);
}
uint32_t FloatBits(float f) {
    uint32_t bits = 0;
    // Copying the bytes is the defined way to see a float's bits; reading it through a uint32_t
    // pointer is not.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST(ProbeValues, ShowsLiveValuesPairsTextAndTheAddressBaseDoubt) {
    fieldlink_probe::Values first;
    const uint32_t temperature = FloatBits(21.5f); // 41 AC 00 00
    const uint32_t pressure = FloatBits(-3.75f);   // C0 70 00 00
    // 10: 21.5 in order 3412 (low word first), then a zero
    first[10] = Low(temperature);
    first[11] = High(temperature);
    // This zero makes the base doubtful: 10 and 11 give 21.5 low word first, but 11 and 12 give it
    // high word first. Both readings are expected below, marked as shifted.
    first[12] = 0;
    // 20: -3.75 in order 1234, with a small live counter beside it
    first[20] = High(pressure);
    first[21] = Low(pressure);
    first[22] = 5;
    // 30: a counter of 123456 in order 1234
    first[30] = 0x0001;
    first[31] = 0xE240;
    // 40: text
    const char* text = "PUMP-7A";
    for (int i = 0; i < 4; ++i) {
        // Two characters to a register, the first in the high byte: "PU" is 0x5055. The seventh
        // character stands alone in the fourth register as 0x4100.
        first[40 + i] = static_cast<uint16_t>(text[2 * i] << 8 | (i < 3 ? text[2 * i + 1] : 0));
    }
    fieldlink_probe::Values second = first;
    // The only register that differs between the two reads, so it alone may count as live.
    second[22] = 6;
    const auto look = fieldlink_probe::LookAtValues(first, second, true);
    EXPECT_EQ(look.live, std::vector<int>({22}));
    // False both when no such pair was found and when its shifted mark is the other one. Comparing
    // doubles with == works here because 21.5, -3.75 and 123456 are exact in binary.
    auto has = [&look](int address, const char* type, const char* order, double value,
                       bool shifted) {
        for (const auto& g : look.pairs) {
            if (g.address == address && g.type == type &&
                std::string(order) == fieldlink_probe::kOrderNames[g.order] && g.value == value) {
                return g.shifted == shifted;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(10, "float", "3412", 21.5, true));
    EXPECT_TRUE(has(11, "float", "1234", 21.5, true));
    EXPECT_TRUE(has(20, "float", "1234", -3.75, false));
    EXPECT_TRUE(has(30, "u32", "1234", 123456, false));
    // The lines below index texts[0], so the test must stop here if there is none.
    ASSERT_EQ(look.texts.size(), 1u);
    EXPECT_EQ(look.texts[0].address, 40);
    EXPECT_EQ(look.texts[0].registers, 4);
    EXPECT_EQ(look.texts[0].text, "PUMP-7A");
    for (const auto& g : look.pairs) {
        // Starts at 39, because a pair there would take the text's first register as its second
        // word.
        EXPECT_FALSE(g.address >= 39 && g.address <= 43)
            << "a pair inside the text at " << g.address;
        EXPECT_NE(g.address, 21) << "a zero and a small value are no 32-bit value";
    }
}

} // namespace
