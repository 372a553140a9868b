#pragma once

// What the values of a table look like, from two reads of it: which change
// (live), which consecutive pairs would make a plausible 32-bit integer or
// float in one of the four byte orders, which runs of registers hold
// printable text, and where the same value also reads one register further
// on, the sign of an address base counted from 1 instead of 0.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fieldlink_probe {

constexpr const char* kOrderNames[] = {"1234", "2143", "3412", "4321"};

struct PairGuess {
    int address = 0;
    std::string type; // "float", "u32", "i32"
    int order = 0;    // index into kOrderNames
    double value = 0;
    bool shifted = false; // the same value reads at address - 1 or + 1 too
};

struct TextGuess {
    int address = 0;
    int registers = 0;
    std::string text;
};

struct ValueLook {
    std::vector<int> live; // addresses whose values differed between the reads
    std::vector<PairGuess> pairs;
    std::vector<TextGuess> texts;
};

using Values = std::map<int, uint16_t>;

// The 32-bit value of two registers (high byte first each) in a byte order.
uint32_t PairValue(uint16_t first, uint16_t second, int order);
bool PlausibleFloat(uint32_t bits);
bool PlausibleInteger(uint32_t value, bool is_signed);

// No other guess shares a register with this one.
bool Alone(const ValueLook& look, const PairGuess& guess);

ValueLook LookAtValues(const Values& first, const Values& second, bool registers);

} // namespace fieldlink_probe
