#pragma once

// Faults drawn at random for a long run against a misbehaving line: a share
// of the replies goes wrong, each in a class drawn from a seeded generator, so
// that a run can be replayed from its seed.

#include <cstdint>
#include <random>
#include <string>

#include "tools/sim/register_values.h"

namespace fieldlink_sim {

enum class FaultClass {
    kNone,
    kNoReply,
    kLateBeyond,   // after the master's time-out (1.1 to 1.5 times it)
    kLateWithin,   // late, yet before the time-out: must be taken
    kBadCrc,       // one bit of the reply flipped
    kOtherStation, // another station's address and values, CRC sound
    kNoise,        // random bytes instead of the reply
    kNoiseBefore,  // random bytes, then the reply
    kNoiseAfter,   // the reply, then random bytes
    kCutShort,     // the reply broken off
    kTooLong,      // a sound frame with one more register than asked for
    kException,    // an exception reply, code 1..4
    kPause,        // the station silent for a while: no reply to anything
};
constexpr int kFaultClassCount = static_cast<int>(FaultClass::kPause) + 1;

// "none", "no_reply", "late_beyond", ... as the reply log writes them.
const char* FaultClassName(FaultClass fault);
// False when the name is none of them.
bool FaultClassOf(const std::string& name, FaultClass& fault);

struct RandomFaults {
    double rate = 0.0; // share of requests whose reply goes wrong
    uint64_t seed = 1;
    int timeout_ms = 1000; // the master's time-out, which late replies straddle
    int pause_ms = 3000;
    // a pause costs seconds: drawn this often against each other class
    double pause_weight = 0.05;
    unsigned classes = ~0u; // bit 1 << class for each class drawn
};

// "no_reply,bad_crc" -> the bits of those classes; false with the reason.
bool FaultClassesOf(const std::string& list, unsigned& classes, std::string& error);

// Recomputes the last two bytes of a frame as its CRC.
void SetModbusCrc(Bytes& frame);

class FaultDraw {
public:
    void Reset(const RandomFaults& settings);
    bool active() const { return settings_.rate > 0.0; }
    const RandomFaults& settings() const { return settings_; }

    // The fault for the next reply; mostly kNone.
    FaultClass Next();
    // How long a late reply of that class waits, in ms.
    int LateMs(FaultClass fault);
    int ExceptionCode();
    // Changes the bytes of a reply for the classes that damage them.
    void Garble(FaultClass fault, Bytes& reply, int station);

private:
    Bytes Noise(size_t low, size_t high);
    size_t Between(size_t low, size_t high);

    RandomFaults settings_;
    std::mt19937_64 random_;
};

} // namespace fieldlink_sim
