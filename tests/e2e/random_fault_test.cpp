// The simulator's random faults: what each class does to a reply's bytes, and
// what the driver makes of each on the line against a station in proof mode.

#include <set>

#include "testbed/memory_station.h"
#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"
#include "tools/sim/proof_values.h"
#include "tools/sim/random_faults.h"

namespace fieldlink_e2e {
namespace {

using fieldlink_sim::FaultClass;

// A Modbus CRC run over a whole frame, its own two CRC bytes included, comes out as 0 when the
// frame is undamaged. Four bytes is the least a frame can have: station, function and CRC.
bool CrcSound(const Bytes& frame) {
    return frame.size() >= 4 &&
           testbed::ModbusCrc(frame.data(), static_cast<int>(frame.size())) == 0;
}

bool StartsWith(const Bytes& bytes, const Bytes& head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

// Compares from the back through reverse iterators. The size test has to come first, because
// std::equal reads as many bytes of the second range as the first one holds.
bool EndsWith(const Bytes& bytes, const Bytes& tail) {
    return bytes.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), bytes.rbegin());
}

// One fault class with the check its damage must pass; the check gets the untouched reply first
// and the garbled copy second. It is a plain function pointer, so the lambdas below must not
// capture anything.
struct GarbleCase {
    FaultClass fault;
    bool (*holds)(const Bytes& reply, const Bytes& sent);
};

// GoogleTest finds this by argument-dependent lookup and prints the class name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const GarbleCase& c, std::ostream* out) {
    *out << fieldlink_sim::FaultClassName(c.fault);
}

class Garble : public ::testing::TestWithParam<GarbleCase> {};

// Many seeds, so that every byte the draw may pick is tried.
TEST_P(Garble, DamagesTheReplyAsItsClassSays) {
    // Station 1, function 3, byte count 4, then the registers 0x1234 and 0x5678; the two zeros are
    // room for the CRC that the next line fills in.
    Bytes reply = {0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78, 0, 0};
    fieldlink_sim::SetModbusCrc(reply);
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        fieldlink_sim::FaultDraw draw;
        fieldlink_sim::RandomFaults settings;
        settings.seed = seed;
        draw.Reset(settings);
        // Each seed damages a fresh copy, so damage never adds up and the check still has the
        // intact reply to compare with.
        Bytes sent = reply;
        draw.Garble(GetParam().fault, sent, 1);
        ASSERT_TRUE(GetParam().holds(reply, sent)) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, Garble,
    ::testing::Values(
        GarbleCase{FaultClass::kBadCrc,
                   [](const Bytes& reply, const Bytes& sent) {
                       // one data bit flipped: same length, same byte count
                       int bits = 0;
                       // The size comparison in the loop condition keeps sent[i] in range. If the
                       // lengths differ, no bits are counted and the check fails.
                       for (size_t i = 0; i < reply.size() && sent.size() == reply.size(); ++i) {
                           bits += __builtin_popcount(reply[i] ^ sent[i]);
                       }
                       // The byte count must survive, so that the frame still claims its true
                       // length and only the CRC gives the damage away. A CRC detects every
                       // single-bit error, so CrcSound has to fail here.
                       return sent.size() == reply.size() && bits == 1 && sent[2] == reply[2] &&
                              !CrcSound(sent);
                   }},
        GarbleCase{FaultClass::kOtherStation,
                   [](const Bytes& reply, const Bytes& sent) {
                       // The CRC is right and the length fits, so only the station number 2 tells
                       // this frame from the real reply. The first and last data bytes (0x12 and
                       // 0x78) must differ too, so that data taken from the wrong station would
                       // show.
                       return CrcSound(sent) && sent.size() == reply.size() && sent[0] == 2 &&
                              sent[3] != reply[3] && sent[6] != reply[6];
                   }},
        GarbleCase{FaultClass::kNoiseBefore,
                   [](const Bytes& reply, const Bytes& sent) {
                       // One to eight bytes of noise: for the 9-byte reply, 10 to 17 bytes in all,
                       // with the intact reply at the very end.
                       return sent.size() > reply.size() && sent.size() <= reply.size() + 8 &&
                              EndsWith(sent, reply);
                   }},
        GarbleCase{FaultClass::kNoiseAfter,
                   [](const Bytes& reply, const Bytes& sent) {
                       return sent.size() > reply.size() && sent.size() <= reply.size() + 8 &&
                              StartsWith(sent, reply);
                   }},
        GarbleCase{FaultClass::kCutShort,
                   [](const Bytes& reply, const Bytes& sent) {
                       // A true prefix of 1 to 8 of the 9 bytes. An empty result would be a
                       // missing reply, not a short one.
                       return !sent.empty() && sent.size() < reply.size() &&
                              StartsWith(reply, sent);
                   }},
        GarbleCase{FaultClass::kTooLong,
                   [](const Bytes& reply, const Bytes& sent) {
                       // a sound frame that claims and carries one register more
                       return CrcSound(sent) && sent.size() == reply.size() + 2 &&
                              sent[2] == reply[2] + 2 &&
                              std::equal(reply.begin() + 3, reply.end() - 2, sent.begin() + 3);
                   }},
        GarbleCase{FaultClass::kNoise, [](const Bytes& reply, const Bytes& sent) {
                       // Noise may be shorter than, as long as or longer than the reply, so apart
                       // from the limits on its length it only has to differ from it.
                       return !sent.empty() && sent.size() <= reply.size() + 8 && sent != reply;
                   }}));

// Two draws reset with the same settings are stepped side by side; a failing run can be repeated
// from its seed only while they agree at every step.
TEST(FaultDraw, SameSeedSameFaults) {
    fieldlink_sim::RandomFaults settings;
    settings.rate = 0.5;
    settings.seed = 99;
    fieldlink_sim::FaultDraw a;
    fieldlink_sim::FaultDraw b;
    a.Reset(settings);
    b.Reset(settings);
    std::set<FaultClass> seen;
    for (int i = 0; i < 2000; ++i) {
        const FaultClass fault = a.Next();
        ASSERT_EQ(fault, b.Next()) << "draw " << i;
        seen.insert(fault);
    }
    // at this rate every class turns up, pauses included
    for (int i = 0; i < fieldlink_sim::kFaultClassCount; ++i) {
        EXPECT_EQ(seen.count(static_cast<FaultClass>(i)), 1u)
            << fieldlink_sim::FaultClassName(static_cast<FaultClass>(i));
    }
}

// A late reply beyond the time-out must still come before a master that
// waits one quiet time-out after its failed receive stops discarding.
TEST(FaultDraw, LateRepliesKeepToTheirWindow) {
    // Both bounds are allowed values, for a time-out of 100 ms. The late window ends at 150 ms:
    // the receive fails at 100 ms, and a master that then waits another 100 ms of quiet discards
    // until 200 ms, so the late reply still falls into that time.
    struct Window {
        FaultClass fault;
        int low;
        int high;
    };
    for (const Window w :
         {Window{FaultClass::kLateWithin, 20, 50}, Window{FaultClass::kLateBeyond, 110, 150}}) {
        fieldlink_sim::RandomFaults settings;
        settings.timeout_ms = 100;
        fieldlink_sim::FaultDraw draw;
        draw.Reset(settings);
        for (int i = 0; i < 1000; ++i) {
            const int ms = draw.LateMs(w.fault);
            ASSERT_GE(ms, w.low) << fieldlink_sim::FaultClassName(w.fault);
            ASSERT_LE(ms, w.high) << fieldlink_sim::FaultClassName(w.fault);
        }
    }
}

TEST(FaultDraw, DrawsOnlyTheClassesAsked) {
    fieldlink_sim::RandomFaults settings;
    // At rate 1.0 each draw must be a fault; a draw without one would fail the check in the loop.
    settings.rate = 1.0;
    std::string error;
    ASSERT_TRUE(fieldlink_sim::FaultClassesOf("bad_crc,pause", settings.classes, error));
    // The draws below use the mask as it stands after this refused list, so a failed parse must
    // not let further classes in.
    EXPECT_FALSE(fieldlink_sim::FaultClassesOf("bad_crc,late", settings.classes, error));
    EXPECT_NE(error.find("\"late\" is not a fault class"), std::string::npos) << error;
    fieldlink_sim::FaultDraw draw;
    draw.Reset(settings);
    for (int i = 0; i < 500; ++i) {
        const FaultClass fault = draw.Next();
        ASSERT_TRUE(fault == FaultClass::kBadCrc || fault == FaultClass::kPause)
            << fieldlink_sim::FaultClassName(fault);
    }
}

// The two fields combine: {1004} with false demands exactly that code, {} with true demands some
// failure and rejects 0, and {0} with true accepts success or a failure.
struct LineCase {
    FaultClass fault;
    std::set<int> results; // the call's result may be one of these (0: done)
    bool any_failure;      // or any failure
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << fieldlink_sim::FaultClassName(c.fault);
}

// StationTest is already a fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class RandomFault : public StationTest, public ::testing::WithParamInterface<LineCase> {
protected:
    void SetUp() override {
        StationTest::SetUp();
        sim_->SetProof(true);
        DeviceBuilder device; // time-out kDeviceTimeoutMs
        device.Add("HR", 10, "WUB");
        device.Add("HR", 11, "WUB");
        StartDevice(device.json());
    }

    // The channels hold the proof values of the last reply's generation.
    void ExpectLastGeneration() {
        // generation() already stands one past the last reply, hence the minus one. Values left
        // from an earlier reply belong to an older generation and do not match.
        const uint32_t last = sim_->generation() - 1;
        EXPECT_EQ(Channel(0).integer, fieldlink_sim::ProofHolding(10, last));
        EXPECT_EQ(Channel(1).integer, fieldlink_sim::ProofHolding(11, last));
    }
};

// Three polls in turn: a clean one that sets the baseline, one under the fault, and then polls
// without faults until the station is back.
TEST_P(RandomFault, GivesItsCodeStoresOnlyItsOwnGenerationAndRecovers) {
    const LineCase& c = GetParam();
    ASSERT_EQ(session_.Collect(), 0);
    ExpectLastGeneration();
    // The number of stores is kept rather than the value, so that a failed poll which stores the
    // same value again is noticed as well.
    const int stores = Channel(0).stores;

    fieldlink_sim::Faults faults;
    faults.random.rate = 1.0;
    faults.random.seed = 7;
    faults.random.timeout_ms = kDeviceTimeoutMs;
    faults.random.pause_ms = 300;
    // The mask has one bit per class, at the position of its enum value. With rate 1.0 the faulty
    // poll is sure to meet this class and no other.
    faults.random.classes = 1u << static_cast<int>(c.fault);
    SetFaults(faults);
    const int rc = session_.Collect();
    EXPECT_TRUE(c.results.count(rc) == 1 || (rc != 0 && c.any_failure)) << rc;
    // Success is accepted only with the values of the newest reply; a failure must leave the
    // channel without a single new store.
    if (rc == 0) {
        ExpectLastGeneration();
    } else {
        EXPECT_EQ(Channel(0).stores, stores);
    }

    // a pause outlasts the faults: poll until the station answers again
    SetFaults({});
    // Starts at -1 so that the loop is entered; it ends at the first success or after ten polls.
    int again = -1;
    for (int call = 0; call < 10 && again != 0; ++call) {
        again = session_.Collect();
    }
    EXPECT_EQ(again, 0);
    ExpectLastGeneration();
}

// Random noise may or may not spoil the reply it touches, so those two classes accept both
// outcomes. The codes 1008 to 1011 are the exceptions 1 to 4, each as 1007 plus its number.
INSTANTIATE_TEST_SUITE_P(
    Classes, RandomFault,
    ::testing::Values(
        LineCase{FaultClass::kNoReply, {1004}, false},
        LineCase{FaultClass::kLateWithin, {0}, false}, LineCase{FaultClass::kBadCrc, {1003}, false},
        LineCase{FaultClass::kOtherStation, {1002}, false}, LineCase{FaultClass::kNoise, {}, true},
        LineCase{FaultClass::kNoiseBefore, {0}, true}, LineCase{FaultClass::kNoiseAfter, {0}, true},
        LineCase{FaultClass::kCutShort, {}, true}, LineCase{FaultClass::kTooLong, {}, true},
        LineCase{FaultClass::kException, {1008, 1009, 1010, 1011}, false},
        LineCase{FaultClass::kPause, {1004}, false}));

} // namespace
} // namespace fieldlink_e2e
