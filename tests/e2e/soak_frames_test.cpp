// The soak checker's own reading of reply bytes, held against the values the
// byte-order and text rules give: the checker must not share a mistake with
// the driver it checks.

#include <gtest/gtest.h>

#include <string>

#include "tools/soak/frame_reading.h"

namespace {

using fieldlink_soak::Orders;
using fieldlink_soak::Probe;
using fieldlink_soak::ReadValues;

// Checks how raw reply bytes turn into a number or a text, one rule to a case. At and With build
// the probe and the byte orders, the test packs the bytes into registers as a parsed reply would
// hold them, and ValueIn must give the value and text written in the case. Expected results are
// literals, not computed by the code under test.
struct FrameCase {
    const char* what;
    Probe probe;
    Orders orders;
    std::vector<uint8_t> bytes; // data bytes of a function-3 reply from register 0
    double value;
    std::string text;
};

void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << c.what;
}

Probe At(const std::string& type, int address, int kind = 9, int configured = -1) {
    Probe probe;
    probe.name = type;
    probe.address = address;
    // Differs from the register address only in the byte-address cases: configured 1 with address
    // 0 means the second byte of register 0.
    probe.configured = configured < 0 ? address : configured;
    probe.kind = kind;
    probe.type = type;
    probe.text_length = 4;
    return probe;
}

// The cases show the numbering: word 1 is low byte first; for dword and real, 1 is 2143, 2 is 3412
// and 3 is 4321.
Orders With(int word, int dword, int real, bool in_order = true, bool utf16 = false) {
    return Orders{word, dword, real, in_order, utf16};
}

class FrameReading : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameReading, GivesTheValueTheRulesGive) {
    const FrameCase& c = GetParam();
    ReadValues reply;
    reply.function = 3;
    reply.bytes = c.bytes;
    // Registers are packed high byte first whatever the case's orders, so 34 12 becomes 0x3412 and
    // ValueIn has to do the exchange. An odd last byte would be left out.
    for (size_t i = 0; i + 1 < c.bytes.size(); i += 2) {
        reply.registers.push_back(static_cast<uint16_t>(c.bytes[i] << 8 | c.bytes[i + 1]));
    }
    // No case expects -1, so the text cases, which expect 0, also show that ValueIn sets the
    // number.
    double value = -1.0;
    std::string text;
    ASSERT_TRUE(fieldlink_soak::ValueIn(c.probe, c.orders, reply, value, &text));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(text, c.text);
}

// In the signed 3412 case the registers 0x0002 and 0x8000 change places to 0x80000002, which is
// -2147483646. The float is expected as 123.456f widened to double, because the comparison is
// exact.
INSTANTIATE_TEST_SUITE_P(
    Rules, FrameReading,
    ::testing::Values(
        FrameCase{
            "16 bits low byte first", At("WUB", 1), With(1, 0, 0), {0, 0, 0x34, 0x12}, 0x1234, ""},
        FrameCase{"signed 16 bits", At("WB", 0), With(0, 0, 0), {0xFF, 0xFE}, -2, ""},
        FrameCase{
            "32 bits 2143", At("DUB", 0), With(0, 1, 0), {0x22, 0x11, 0x44, 0x33}, 0x11223344, ""},
        FrameCase{"32 bits 3412",
                  At("DB", 0),
                  With(0, 2, 0),
                  {0x00, 0x02, 0x80, 0x00},
                  -2147483646.0,
                  ""},
        FrameCase{"a float 4321",
                  At("DF", 0),
                  With(0, 0, 3),
                  {0x79, 0xE9, 0xF6, 0x42},
                  static_cast<double>(123.456f),
                  ""},
        FrameCase{"BCD ends at a nibble above 9", At("WD", 0), With(0, 0, 0), {0x12, 0xA4}, 12, ""},
        FrameCase{
            "8-digit BCD 3412", At("DD", 0), With(0, 2, 0), {0x56, 0x78, 0x12, 0x34}, 12345678, ""},
        FrameCase{"bit 12 of a low-byte-first register",
                  At("BT12", 0),
                  With(1, 0, 0),
                  {0x00, 0x10},
                  1,
                  ""},
        FrameCase{"odd byte address: the second byte, signed",
                  At("BB", 0, 5, 1),
                  With(0, 0, 0),
                  {0x01, 0x80},
                  -128,
                  ""},
        FrameCase{"even byte address: the first byte, BCD",
                  At("BD", 0, 5, 0),
                  With(0, 0, 0),
                  {0x42, 0x99},
                  42,
                  ""},
        FrameCase{"a text with its bytes exchanged",
                  At("STR", 0),
                  With(0, 0, 0, false),
                  {0x42, 0x41, 0x44, 0x43},
                  0,
                  "ABCD"},
        FrameCase{"UTF-16 little-endian",
                  At("STR", 0),
                  With(0, 0, 0, false, true),
                  {0x41, 0x00, 0x2D, 0x4E},
                  0,
                  "A\xE4\xB8\xAD"}));

} // namespace
