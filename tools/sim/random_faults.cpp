/*
 * Draws random faults for replies and damages the reply bytes to match. Next picks a class; LateMs
 * and ExceptionCode then supply the figures for the late and exception classes, and Garble changes
 * the bytes for the damaging ones. They all draw from the one generator that Reset seeds, so a run
 * repeats only with the same settings and the same calls in the same order.
 */
#include "tools/sim/random_faults.h"

#include <algorithm>

#include "testbed/memory_station.h"

namespace fieldlink_sim {

namespace {

// Indexed by FaultClass, so the order must follow the enum. A name left out at the end would leave
// a null pointer for FaultClassOf to compare with.
constexpr const char* kNames[kFaultClassCount] = {
    "none",          "no_reply",  "late_beyond",  "late_within", "bad_crc",
    "other_station", "noise",     "noise_before", "noise_after", "cut_short",
    "too_long",      "exception", "pause"};

constexpr size_t kCrcBytes = 2;
constexpr size_t kMostNoise = 8;

bool IsReadReply(const Bytes& reply) {
    // Station, function, byte count, at least one data byte and the CRC. Exception replies fail
    // the test, as their function code has the top bit set.
    return reply.size() > 3 + kCrcBytes && reply[1] >= 1 && reply[1] <= 4;
}

} // namespace

const char* FaultClassName(FaultClass fault) {
    const int index = static_cast<int>(fault);
    return index >= 0 && index < kFaultClassCount ? kNames[index] : "?";
}

bool FaultClassOf(const std::string& name, FaultClass& fault) {
    for (int i = 0; i < kFaultClassCount; ++i) {
        if (name == kNames[i]) {
            fault = static_cast<FaultClass>(i);
            return true;
        }
    }
    return false;
}

void SetModbusCrc(Bytes& frame) {
    if (frame.size() < kCrcBytes) {
        return;
    }
    const uint16_t crc =
        testbed::ModbusCrc(frame.data(), static_cast<int>(frame.size() - kCrcBytes));
    // Modbus RTU sends the CRC low byte first.
    frame[frame.size() - 2] = static_cast<unsigned char>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<unsigned char>(crc >> 8);
}

void FaultDraw::Reset(const RandomFaults& settings) {
    settings_ = settings;
    random_.seed(settings.seed);
}

FaultClass FaultDraw::Next() {
    // A rate of zero returns before anything is drawn, so the generator does not advance.
    if (settings_.rate <= 0.0 ||
        std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= settings_.rate) {
        return FaultClass::kNone;
    }
    // every class but the pause alike
    double weights[kFaultClassCount] = {};
    double total = 0.0;
    for (int i = 1; i < kFaultClassCount; ++i) {
        if ((settings_.classes >> i & 1u) != 0) {
            weights[i] = static_cast<FaultClass>(i) == FaultClass::kPause
                             ? (settings_.pause_weight > 0.0 ? settings_.pause_weight : 0.0)
                             : 1.0;
            total += weights[i];
        }
    }
    // The pick walks along the weights. With no_reply, bad_crc and pause enabled the total is
    // 2.05; a pick of 1.3 passes no_reply, leaving 0.3, and lands on bad_crc.
    double pick = std::uniform_real_distribution<double>(0.0, total)(random_);
    for (int i = 1; i < kFaultClassCount; ++i) {
        if (weights[i] > 0.0 && pick < weights[i]) {
            return static_cast<FaultClass>(i);
        }
        pick -= weights[i];
    }
    // Reached when no class is enabled, since every weight is then zero.
    return FaultClass::kNone;
}

bool FaultClassesOf(const std::string& list, unsigned& classes, std::string& error) {
    unsigned bits = 0;
    size_t start = 0;
    // The test is <= so that an empty list or a trailing comma yields an empty name, which is
    // refused below.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        FaultClass fault = FaultClass::kNone;
        if (!FaultClassOf(name, fault) || fault == FaultClass::kNone) {
            error = "\"" + name +
                    "\" is not a fault class (no_reply, late_beyond, late_within, "
                    "bad_crc, other_station, noise, noise_before, noise_after, cut_short, "
                    "too_long, exception, pause)";
            return false;
        }
        bits |= 1u << static_cast<int>(fault);
        start = comma + 1;
    }
    // Written only once the whole list has parsed; on an error the caller's value stays as it was.
    classes = bits;
    return true;
}

size_t FaultDraw::Between(size_t low, size_t high) {
    // Both ends are included, and low must not exceed high.
    return std::uniform_int_distribution<size_t>(low, high)(random_);
}

int FaultDraw::LateMs(FaultClass fault) {
    const size_t timeout = static_cast<size_t>(settings_.timeout_ms > 0 ? settings_.timeout_ms : 1);
    if (fault == FaultClass::kLateWithin) {
        // 200 to 500 ms for a time-out of 1000.
        return static_cast<int>(Between(timeout / 5, timeout / 2));
    }
    // A master that waits for a quiet line of one time-out after a failed
    // receive discards a reply up to twice the time-out late; one later still
    // no master can tell from a fresh one. Room is left for a slow machine.
    return static_cast<int>(Between(timeout * 11 / 10, timeout * 3 / 2));
}

int FaultDraw::ExceptionCode() {
    return static_cast<int>(Between(1, 4));
}

Bytes FaultDraw::Noise(size_t low, size_t high) {
    Bytes noise(Between(low, high));
    for (auto& byte : noise) {
        byte = static_cast<unsigned char>(Between(0, 255));
    }
    return noise;
}

void FaultDraw::Garble(FaultClass fault, Bytes& reply, int station) {
    if (reply.size() < 3 + kCrcBytes) {
        return;
    }
    switch (fault) {
    case FaultClass::kBadCrc: {
        // any single flipped bit breaks the CRC; the byte count stays, so
        // that only the CRC can tell
        const size_t at = Between(IsReadReply(reply) ? 3 : 2, reply.size() - kCrcBytes - 1);
        // The position lies between header and CRC: 3 or 4 in a 7-byte read reply, always 2 in a
        // 5-byte exception reply.
        reply[at] = static_cast<unsigned char>(reply[at] ^ (1u << Between(0, 7)));
        break;
    }
    case FaultClass::kOtherStation: {
        // Stays within 1..247: station 5 becomes 6, and 247 wraps to 1.
        reply[0] = static_cast<unsigned char>(station % 247 + 1);
        // XOR with a non-zero constant changes every data byte. A read reply keeps its byte count,
        // so its length still fits.
        for (size_t i = IsReadReply(reply) ? 3 : 2; i + kCrcBytes < reply.size(); ++i) {
            reply[i] ^= 0x5A;
        }
        SetModbusCrc(reply);
        break;
    }
    case FaultClass::kNoise:
        reply = Noise(1, reply.size() + kMostNoise);
        break;
    case FaultClass::kNoiseBefore: {
        Bytes noise = Noise(1, kMostNoise);
        reply.insert(reply.begin(), noise.begin(), noise.end());
        break;
    }
    case FaultClass::kNoiseAfter: {
        const Bytes noise = Noise(1, kMostNoise);
        reply.insert(reply.end(), noise.begin(), noise.end());
        break;
    }
    case FaultClass::kCutShort:
        // At least one byte stays and at least one is lost.
        reply.resize(Between(1, reply.size() - 1));
        break;
    case FaultClass::kTooLong: {
        const Bytes extra = Noise(2, 2);
        if (IsReadReply(reply)) {
            reply[2] = static_cast<unsigned char>(reply[2] + 2);
        }
        // The extra bytes go in before the old CRC, so the last two bytes are still the CRC's
        // place when it is recomputed.
        reply.insert(reply.end() - kCrcBytes, extra.begin(), extra.end());
        SetModbusCrc(reply);
        break;
    }
    default:
        break;
    }
}

} // namespace fieldlink_sim
