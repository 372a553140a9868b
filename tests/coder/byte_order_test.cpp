/*
 * Pins down the byte layout that DataCoder writes and reads for each order and value type. Orders
 * come from manipulators, which hold for one value, or from the constructor, whose orders apply
 * otherwise. The tests cover streaming into the coder's own buffer, backward access at its ends,
 * failed reads, and Encode and Decode on memory of the caller. ReadyEncode precedes streamed
 * writes, while Encode and Decode are used without it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "coder/datacoder.h"
#include "coder_bytes.h"

using namespace OrvaDrivers;
using coder_test::Bytes;
using coder_test::Held;

namespace {

// Comparing the bit pattern shows a misplaced byte exactly and also works for patterns that are no
// ordinary number.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct OrderCase {
    Manipulator order;
    Bytes bytes;
};

// Writes one value after the manipulator, checks the bytes, reads them back
// in the same order and gives what was read.
template <typename T> T WriteAndReadBack(const OrderCase& c, T value) {
    // Only non-fatal checks can be used here, since gtest's ASSERT macros need a function
    // returning void. The order is given again for the read because the write has already used it
    // up.
    DataCoder coder;
    coder.ReadyEncode();
    coder << c.order << value;
    EXPECT_EQ(Held(coder), c.bytes);
    T back{};
    coder >> c.order >> back;
    EXPECT_TRUE(coder.Good());
    EXPECT_EQ(coder.GetDataSize(), 0);
    return back;
}

TEST(CoderByteOrder, WordsInBothOrders) {
    const OrderCase cases[] = {{format12, {0x12, 0x34}}, {format21, {0x34, 0x12}}};
    for (const auto& c : cases) {
        EXPECT_EQ(WriteAndReadBack(c, static_cast<unsigned short>(0x1234)), 0x1234);
        EXPECT_EQ(WriteAndReadBack(c, static_cast<short>(0x1234)), 0x1234);
    }
}

TEST(CoderByteOrder, DoubleWordsInTheFourOrders) {
    // Each digit names a byte of the value, 1 being the most significant: format2143 writes
    // 0x11223344 as 22 11 44 33.
    const OrderCase cases[] = {{format1234, {0x11, 0x22, 0x33, 0x44}},
                               {format2143, {0x22, 0x11, 0x44, 0x33}},
                               {format3412, {0x33, 0x44, 0x11, 0x22}},
                               {format4321, {0x44, 0x33, 0x22, 0x11}}};
    for (const auto& c : cases) {
        EXPECT_EQ(WriteAndReadBack(c, 0x11223344U), 0x11223344U);
        EXPECT_EQ(WriteAndReadBack(c, 0x11223344), 0x11223344);
    }
}

TEST(CoderByteOrder, FloatsInTheFourOrders) {
    // 1.0f has the bits 0x3F800000, so its two non-zero bytes show where each order puts the upper
    // word.
    const struct {
        float value;
        OrderCase order;
    } cases[] = {
        {1.0f, {format1234f, {0x3F, 0x80, 0x00, 0x00}}},
        {1.0f, {format2143f, {0x80, 0x3F, 0x00, 0x00}}},
        {1.0f, {format3412f, {0x00, 0x00, 0x3F, 0x80}}},
        {1.0f, {format4321f, {0x00, 0x00, 0x80, 0x3F}}},
        {123.456f, {format1234f, {0x42, 0xF6, 0xE9, 0x79}}},
        {123.456f, {format4321f, {0x79, 0xE9, 0xF6, 0x42}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatBits(WriteAndReadBack(c.order, c.value)), FloatBits(c.value));
    }
}

TEST(CoderByteOrder, EightByteValuesFollowTheFloatOrder) {
    // The order spans all eight bytes and is not applied to each half: format3412f reverses the
    // four words but keeps the bytes inside them, giving 77 88 first.
    const OrderCase cases[] = {
        {format1234f, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {format2143f, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77}},
        {format3412f, {0x77, 0x88, 0x55, 0x66, 0x33, 0x44, 0x11, 0x22}},
        {format4321f, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteAndReadBack(c, 0x1122334455667788ULL), 0x1122334455667788ULL);
        EXPECT_EQ(WriteAndReadBack(c, 0x1122334455667788LL), 0x1122334455667788LL);
    }
    DataCoder coder;
    coder.ReadyEncode();
    coder << format4321f << -2.5;
    // -2.5 is 0xC004000000000000, so the reversed form ends in 04 C0.
    EXPECT_EQ(Held(coder), Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}));
    double back = 0;
    coder >> format4321f >> back;
    EXPECT_EQ(back, -2.5);
}

TEST(CoderByteOrder, ConstructorOrdersAreTheDefaults) {
    // The orders are given for words, double words and floats, in that sequence.
    DataCoder coder(nullptr, fmt21, fmt3412, fmt4321);
    coder.ReadyEncode();
    coder << static_cast<unsigned short>(0x1234) << 0x11223344U << 123.456f;
    EXPECT_EQ(Held(coder), Bytes({0x34, 0x12, 0x33, 0x44, 0x11, 0x22, 0x79, 0xE9, 0xF6, 0x42}));
}

TEST(CoderByteOrder, AManipulatorAffectsTheNextValueOnly) {
    DataCoder coder;
    coder.ReadyEncode();
    coder << format2143 << 0x11223344U << 0x11223344U;
    // The single byte uses up format21 although it has no order of its own, so the word after it
    // is written as 12 34.
    coder << format21 << static_cast<unsigned char>(0xAB) << static_cast<unsigned short>(0x1234);
    // Both settings end with this word: it goes to the front as 34 12, and 0x5678 is appended in
    // default order.
    coder << backward << format21 << static_cast<unsigned short>(0x1234);
    coder << static_cast<unsigned short>(0x5678);
    EXPECT_EQ(Held(coder), Bytes({0x34, 0x12, 0x22, 0x11, 0x44, 0x33, 0x11, 0x22, 0x33, 0x44, 0xAB,
                                  0x12, 0x34, 0x56, 0x78}));
}

TEST(CoderByteOrder, BackwardWordReadTakesTheLastTwoBytes) {
    DataCoder coder;
    coder.ReadyEncode();
    const Bytes frame = {0, 1, 2, 3, 4, 5, 6, 7, 0x34, 0x12};
    coder.Write(frame.data(), 10);
    unsigned short crc = 0;
    // Reads 34 12 from the end as 0x1234. The next read has no backward and so takes the first
    // byte.
    coder >> backward >> format21 >> crc;
    EXPECT_EQ(crc, 0x1234);
    EXPECT_EQ(coder.GetDataSize(), 8);
    unsigned char first = 0xFF;
    coder >> first;
    EXPECT_EQ(first, 0);
}

TEST(CoderByteOrder, FailedReadsKeepOrClearTheirTargetAsTheirKindDoes) {
    DataCoder coder;
    coder.ReadyEncode();
    coder << static_cast<unsigned char>(1) << static_cast<unsigned char>(2)
          << static_cast<unsigned char>(3);
    float f = 9.5f;
    // A float needs four bytes and only three are held.
    coder >> format4321f >> f;
    EXPECT_EQ(f, 9.5f);
    EXPECT_FALSE(coder.Good());
    int i = -5;
    unsigned int u = 5;
    long long ll = -6;
    double d = 1.5;
    short s = 7;
    coder >> i >> u >> ll >> d;
    EXPECT_EQ(i, -5);
    EXPECT_EQ(u, 5U);
    EXPECT_EQ(ll, -6);
    EXPECT_EQ(d, 1.5);
    // Three bytes less the two skipped leave one, too few for a short. Unlike the wider types
    // above, a short is set to 0 when its read fails.
    coder.SkipData(2);
    coder >> s;
    EXPECT_EQ(s, 0);
    // the failed float read still ended its manipulator
    coder << 1.0f;
    // The skipped bytes still show here, as skipping moves the read position without removing
    // them.
    EXPECT_EQ(Held(coder), Bytes({1, 2, 3, 0x3F, 0x80, 0x00, 0x00}));
}

TEST(CoderByteOrder, SignedValuesKeepTheirBits) {
    DataCoder coder;
    coder.ReadyEncode();
    coder << static_cast<short>(-2) << -2 << -2LL;
    EXPECT_EQ(Held(coder), Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFE}));
    short s = 0;
    int i = 0;
    long long ll = 0;
    char c = 0;
    coder >> s >> i >> ll;
    EXPECT_EQ(s, -2);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(ll, -2);
    coder << static_cast<char>(-1);
    coder >> c;
    EXPECT_EQ(static_cast<unsigned char>(c), 0xFF);
}

TEST(CoderByteOrder, CodingAtAPlaceUsesAndEndsTheSettings) {
    DataCoder coder;
    unsigned char place[4] = {};
    // The order applies to the first Encode only; the second call writes the same value in default
    // order.
    coder << format4321;
    EXPECT_EQ(coder.Encode(place, 0x11223344U), 4);
    EXPECT_EQ(Bytes(place, place + 4), Bytes({0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(coder.Encode(place, 0x11223344), 4);
    EXPECT_EQ(Bytes(place, place + 4), Bytes({0x11, 0x22, 0x33, 0x44}));

    coder << format21;
    EXPECT_EQ(coder.Encode(place, static_cast<short>(-2)), 2);
    EXPECT_EQ(place[0], 0xFE);
    EXPECT_EQ(place[1], 0xFF);
    short s = 0;
    // Needed again, because Encode ended the setting and Decode would otherwise read FE FF as
    // 0xFEFF.
    coder << format21;
    EXPECT_EQ(coder.Decode(place, s), 2);
    EXPECT_EQ(s, -2);

    coder << format3412f;
    EXPECT_EQ(coder.Encode(place, 1.0f), 4);
    EXPECT_EQ(Bytes(place, place + 4), Bytes({0x00, 0x00, 0x3F, 0x80}));
    float f = 0;
    EXPECT_EQ(coder.Decode(place, f), 4); // default order now
    // The bytes 00 00 3F 80 read most significant first, so the swapped words are not put back.
    EXPECT_EQ(FloatBits(f), 0x00003F80U);

    // single bytes are copied and leave a manipulator in force
    coder << format4321;
    coder.Encode(place, static_cast<char>(-1));
    EXPECT_EQ(place[0], 0xFF);
    unsigned int u = 0;
    coder.Decode(place, u);
    // Only place[0] was replaced, leaving FF 00 3F 80. Read with format4321, still in force, that
    // is 0x803F00FF. A byte streamed with << would have ended the manipulator.
    EXPECT_EQ(u, 0x803F00FFU);
}

TEST(CoderByteOrder, OrdersOutsideTheirRangeStandForTheDefault) {
    // Each order is out of range for its type, even fmt21, which is a word order given for floats,
    // so all three fall back to most significant byte first.
    DataCoder coder(nullptr, static_cast<datafmt>(7), static_cast<datafmt>(-1), fmt21);
    coder.ReadyEncode();
    coder << static_cast<unsigned short>(0x1234) << 0x11223344U << 1.0f;
    EXPECT_EQ(Held(coder), Bytes({0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0x3F, 0x80, 0x00, 0x00}));

    // Here the default is what the constructor was given: each invalid setter value leads back to
    // that order, not to the most significant byte first. An invalid direction still appends, and
    // a null manipulator changes nothing in either stream direction.
    DataCoder ordered(nullptr, fmt21, fmt4321, fmt4321);
    ordered.ReadyEncode();
    ordered.SetWordOrder(fmt1234);
    ordered << static_cast<unsigned short>(0x1234);
    ordered.SetDwordOrder(fmt21);
    ordered << 0x11223344U;
    ordered.SetFloatOrder(static_cast<datafmt>(100));
    ordered << 0x1122334455667788ULL;
    ordered.SetDirection(static_cast<direction>(3));
    ordered << static_cast<unsigned char>(0xAB);
    Manipulator none = nullptr;
    ordered << none << static_cast<unsigned char>(0xCD) >> none;
    EXPECT_EQ(Held(ordered), Bytes({0x34, 0x12, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                    0x44, 0x33, 0x22, 0x11, 0xAB, 0xCD}));
}

} // namespace
