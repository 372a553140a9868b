/*
 * Turns two reads of a table into guesses about what it holds. LookAtValues compares the reads for
 * values that changed; for registers it then searches the first read alone for text runs and for
 * 32-bit pairs. Each pair is assembled by PairValue in all four byte orders and kept only where
 * PlausibleFloat or PlausibleInteger accepts it. Texts have to be known before the last step,
 * which drops the pairs that touch one. Alone is asked afterwards, about a guess in the finished
 * look.
 */
#include "tools/probe/value_look.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fieldlink_probe {

namespace {

// Byte number (1 the most significant) at each wire position, per order.
constexpr int kOrderDigits[4][4] = {{1, 2, 3, 4}, {2, 1, 4, 3}, {3, 4, 1, 2}, {4, 3, 2, 1}};

constexpr double kSmallestFloat = 1e-3;
constexpr double kLargestFloat = 1e7;
constexpr int64_t kLargestInteger = 100000000;
// a 32-bit value whose low word is this small is more likely two small values
constexpr uint32_t kSmallestLowWord = 0x1000;
// Counted in characters, not registers: "ABC" and a closing zero byte fill two registers and are
// still dropped.
constexpr size_t kShortestText = 4;
// a register this small has no byte of a float's exponent in it
constexpr uint16_t kSmallWord = 0xFF;

bool Printable(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// Tables may have gaps, and FindPairs relies on this check: at(address + 1) would throw for a
// register that was not read.
bool Consecutive(const Values& values, int address, int count) {
    for (int i = 0; i < count; ++i) {
        if (values.count(address + i) == 0) {
            return false;
        }
    }
    return true;
}

// Pairs overlap: registers 10, 11 and 12 are tried as 10/11 and as 11/12, since nothing tells
// where a value begins.
void FindPairs(const Values& values, ValueLook& look) {
    for (const auto& [address, word] : values) {
        if (!Consecutive(values, address, 2)) {
            continue;
        }
        const uint16_t next = values.at(address + 1);
        if (word <= kSmallWord && next <= kSmallWord) {
            continue; // two small numbers; their swapped bytes read as anything
        }
        for (int order = 0; order < 4; ++order) {
            const uint32_t v = PairValue(word, next, order);
            if (PlausibleFloat(v)) {
                float f = 0;
                std::memcpy(&f, &v, sizeof f);
                look.pairs.push_back({address, "float", order, static_cast<double>(f), false});
            }
            // The signed reading is tried only when the unsigned one fails: 0xFFFE7960 is
            // 4294867296 unsigned, over the limit, but -100000 signed.
            if (PlausibleInteger(v, false)) {
                look.pairs.push_back({address, "u32", order, static_cast<double>(v), false});
            } else if (PlausibleInteger(v, true)) {
                look.pairs.push_back(
                    {address, "i32", order, static_cast<double>(static_cast<int32_t>(v)), false});
            }
        }
    }
    // the same value one register on, in another order: the address base is in doubt
    for (auto& guess : look.pairs) {
        // Registers 0x0000 0x3F80 0x0000 read as 1.0 at the first address in order 3412 and at the
        // second in order 1234. The outer loop reaches both guesses, so both are marked.
        for (const auto& other : look.pairs) {
            if (std::abs(other.address - guess.address) == 1 && other.type == guess.type &&
                other.value == guess.value) {
                guess.shifted = true;
            }
        }
    }
}

void FindTexts(const Values& values, ValueLook& look) {
    int start = -1;
    std::string text;
    // The end is one past the last register of the run. With no run open this only resets, so it
    // may be called at every break.
    auto finish = [&](int end) {
        if (start >= 0 && text.size() >= kShortestText) {
            look.texts.push_back({start, end - start, text});
        }
        start = -1;
        text.clear();
    };
    int expected = -1;
    for (const auto& [address, word] : values) {
        const auto high = static_cast<unsigned char>(word >> 8);
        const auto low = static_cast<unsigned char>(word & 0xFF);
        if (address != expected) {
            finish(expected);
        }
        expected = address + 1;
        if (Printable(high) && (Printable(low) || low == 0)) {
            if (start < 0) {
                start = address;
            }
            text += static_cast<char>(high);
            if (low != 0) {
                text += static_cast<char>(low);
            } else {
                // The register with the zero still counts: 0x4142 0x4344 0x4500 at address 10
                // gives "ABCDE" over 3 registers.
                finish(address + 1); // a zero byte ends the text
            }
        } else {
            finish(address);
        }
    }
    // A run that reaches the end of the table has met nothing to close it.
    finish(expected);
}

} // namespace

// The order must be 0 to 3, as it indexes the table unchecked. Registers 0x1234 and 0x5678 in
// order 1 (2143) give 0x34127856.
uint32_t PairValue(uint16_t first, uint16_t second, int order) {
    const unsigned char wire[4] = {
        static_cast<unsigned char>(first >> 8), static_cast<unsigned char>(first & 0xFF),
        static_cast<unsigned char>(second >> 8), static_cast<unsigned char>(second & 0xFF)};
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(wire[i]) << (8 * (4 - kOrderDigits[order][i]));
    }
    return value;
}

// FP_NORMAL rules out zero, denormals, infinities and NaN; the sign does not matter to the range.
bool PlausibleFloat(uint32_t bits) {
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    const double magnitude = std::fabs(static_cast<double>(f));
    return std::fpclassify(f) == FP_NORMAL && magnitude >= kSmallestFloat &&
           magnitude <= kLargestFloat;
}

// 0x00012345 (74565) passes, 0x00010002 fails on its low word. The signed case admits negative
// numbers only, below what one register can hold.
bool PlausibleInteger(uint32_t value, bool is_signed) {
    const int64_t v =
        is_signed ? static_cast<int64_t>(static_cast<int32_t>(value)) : static_cast<int64_t>(value);
    // a value that needs both registers, but not an enormous one
    const bool both = is_signed ? v < -32768 : v > 0xFFFF;
    return both && std::llabs(v) <= kLargestInteger && (value & 0xFFFF) >= kSmallestLowWord;
}

// The guess must be an element of look.pairs itself: it is recognised by its place in memory, so a
// copy would meet its original and never be alone. Another reading of the same two registers
// counts as sharing too.
bool Alone(const ValueLook& look, const PairGuess& guess) {
    for (const auto& other : look.pairs) {
        if (&other != &guess && std::abs(other.address - guess.address) <= 1) {
            return false;
        }
    }
    return true;
}

ValueLook LookAtValues(const Values& first, const Values& second, bool registers) {
    ValueLook look;
    for (const auto& [address, value] : first) {
        const auto again = second.find(address);
        if (again != second.end() && again->second != value) {
            look.live.push_back(address);
        }
    }
    if (registers) {
        FindTexts(first, look);
        FindPairs(first, look);
        // a pair inside a text is the text
        look.pairs.erase(std::remove_if(look.pairs.begin(), look.pairs.end(),
                                        [&look](const PairGuess& guess) {
                                            // A pair covers two registers, so a text at 10 with 3
                                            // registers removes the pairs at 9 to 12. Marks for
                                            // shifted values were set earlier and stay, even if
                                            // the partner goes.
                                            for (const auto& text : look.texts) {
                                                if (guess.address + 1 >= text.address &&
                                                    guess.address < text.address + text.registers) {
                                                    return true;
                                                }
                                            }
                                            return false;
                                        }),
                         look.pairs.end());
    }
    return look;
}

} // namespace fieldlink_probe
