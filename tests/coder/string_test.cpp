/*
 * Checks how the coder turns UTF-8 text into fixed-width string fields and back. The Ascii calls
 * store GB18030 and the Unicode calls UTF-16; in_order false swaps the two bytes of each register.
 * A write fills exactly its byte count, and a read returns the text followed by zeros. Conversions
 * are kept inside the coder between calls, so later tests run good and bad input through one
 * coder, and ConvertCode is also called directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "coder/datacoder.h"
#include "coder_bytes.h"

using namespace OrvaDrivers;
using coder_test::Bytes;
using coder_test::Held;

namespace {

// "温度" in UTF-8
const std::string kTemperature = "\xE6\xB8\xA9\xE5\xBA\xA6";

// Builds the padded text a read returns: Text("AB", 8) is AB and six zeros. The size must be at
// least the length of the characters, or replace makes the string longer than asked.
std::string Text(const char* characters, size_t size_with_zeros) {
    std::string text(size_with_zeros, '\0');
    text.replace(0, std::char_traits<char>::length(characters), characters);
    return text;
}

struct WriteCase {
    const char* what;
    bool unicode;
    std::string text;
    // Width of the field in bytes, not characters; longer text is cut and shorter text is filled
    // with zeros.
    int count;
    // For UTF-16, true means big-endian and false little-endian. For GB18030 the swap ignores
    // character borders: ABC in four bytes is 41 42 43 00 and becomes 42 41 00 43.
    bool in_order;
    // The bytes of the field alone; the test adds the two bytes of the value that follows.
    Bytes held;
};

TEST(CoderStrings, WritesTakeExactlyTheirByteCount) {
    const WriteCase cases[] = {
        {"ascii in order", false, "AB", 4, true, {0x41, 0x42, 0x00, 0x00}},
        {"ascii swapped", false, "AB", 4, false, {0x42, 0x41, 0x00, 0x00}},
        {"ascii odd swapped", false, "ABC", 4, false, {0x42, 0x41, 0x00, 0x43}},
        {"ascii cut", false, "ABCDEFGH", 4, true, {0x41, 0x42, 0x43, 0x44}},
        {"ascii empty", false, "", 2, false, {0x00, 0x00}},
        {"gb18030", false, kTemperature, 4, true, {0xCE, 0xC2, 0xB6, 0xC8}},
        {"gb18030 swapped", false, kTemperature, 6, false, {0xC2, 0xCE, 0xC8, 0xB6, 0, 0}},
        {"utf-16be", true, "A", 4, true, {0x00, 0x41, 0x00, 0x00}},
        {"utf-16le", true, "A", 4, false, {0x41, 0x00, 0x00, 0x00}},
        {"utf-16be chinese", true, kTemperature, 4, true, {0x6E, 0x29, 0x5E, 0xA6}},
        {"utf-16le chinese", true, kTemperature, 6, false, {0x29, 0x6E, 0xA6, 0x5E, 0, 0}},
        {"nothing", true, "A", 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataCoder coder;
        coder.ReadyEncode();
        const int written = c.unicode ? coder.WriteUnicodeStr(c.text, c.count, c.in_order)
                                      : coder.WriteAsciiStr(c.text, c.count, c.in_order);
        // The result is the field's width, not the text's length: an empty text in a 2-byte field
        // returns 2.
        EXPECT_EQ(written, c.count);
        // the next value follows the string's bytes, whatever was converted
        coder << static_cast<unsigned short>(0x1234);
        Bytes expected = c.held;
        expected.push_back(0x12);
        expected.push_back(0x34);
        EXPECT_EQ(Held(coder), expected);
    }
}

TEST(CoderStrings, AFailedWriteStillHoldsItsBytes) {
    DataCoder coder;
    coder.ReadyEncode();
    // The field still takes its 4 bytes, so values written after a failure keep their offsets in
    // the frame.
    EXPECT_EQ(coder.WriteAsciiStr("A\xFF", 4, true), -1); // not UTF-8
    EXPECT_EQ(coder.GetDataSize(), 4);
    // 0xC3 opens a two-byte UTF-8 character whose second byte is absent.
    EXPECT_EQ(coder.WriteUnicodeStr("\xC3", 2, false), -1);
    EXPECT_EQ(coder.GetDataSize(), 6);
    // A negative count has no field to fill, so the size stays at 6.
    EXPECT_EQ(coder.WriteAsciiStr("A", -2, true), -1);
    EXPECT_EQ(coder.GetDataSize(), 6);
}

struct ReadCase {
    const char* what;
    bool unicode;
    Bytes held;
    int count;
    bool in_order;
    // Length of the text with its zeros: twice the even part of the bytes read plus two. 4 bytes
    // give 2 * (4 + 2) = 12, 3 bytes give 2 * (2 + 2) = 8, and none give 4.
    int result;
    std::string text;
    // A swapped read of an odd count also takes the other half of the last register: 3 asked of 5
    // held leaves 1. In order, 3 asked of 4 leaves 1.
    int unread_after;
};

TEST(CoderStrings, ReadsDecodeTheirBytesIntoAZeroPaddedText) {
    const ReadCase cases[] = {
        {"ascii swapped", false, {0x42, 0x41, 0x44, 0x43}, 4, false, 12, Text("ABCD", 12), 0},
        // an odd last byte is kept where the writing puts it: first in its
        // register, or behind a zero when the pairs are swapped
        {"ascii odd", false, {0x41, 0x42, 0x43, 0x7A}, 3, true, 8, Text("ABC", 8), 1},
        {"ascii odd swapped",
         false,
         {0x42, 0x41, 0x00, 0x43, 0x7A},
         3,
         false,
         8,
         Text("ABC", 8),
         1},
        {"ascii one byte", false, {0x41, 0x00}, 1, true, 4, Text("A", 4), 1},
        {"ascii odd swapped, cut", false, {0x42, 0x41, 0x00}, 3, false, 8, Text("AB", 8), 0},
        {"ascii cut to unread", false, {0x41, 0x42}, 8, true, 8, Text("AB", 8), 0},
        {"ascii nothing", false, {0x41}, 0, true, 4, Text("", 4), 1},
        {"gb18030",
         false,
         {0xCE, 0xC2, 0xB6, 0xC8},
         4,
         true,
         12,
         Text(kTemperature.c_str(), 12),
         0},
        {"gb18030 swapped",
         false,
         {0xC2, 0xCE, 0xC8, 0xB6},
         4,
         false,
         12,
         Text(kTemperature.c_str(), 12),
         0},
        {"utf-16be",
         true,
         {0x6E, 0x29, 0x5E, 0xA6, 0x00, 0x41},
         6,
         true,
         16,
         Text((kTemperature + "A").c_str(), 16),
         0},
        {"utf-16le",
         true,
         {0x29, 0x6E, 0xA6, 0x5E},
         4,
         false,
         12,
         Text(kTemperature.c_str(), 12),
         0},
        {"utf-16 one byte", true, {0x41, 0x42}, 1, true, 4, Text("", 4), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataCoder coder;
        coder.ReadyEncode();
        coder.Write(c.held.data(), static_cast<int>(c.held.size()));
        // Old contents must be replaced, not appended to.
        std::string text = "old";
        const int result = c.unicode ? coder.ReadUnicodeStr(c.count, c.in_order, text)
                                     : coder.ReadAsciiStr(c.count, c.in_order, text);
        EXPECT_EQ(result, c.result);
        // Comparing two std::string objects includes the zeros, so the padding is checked as well.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(coder.GetDataSize(), c.unread_after);
        // Asking for more than is unread is no error here: 8 asked of 2 held just reads the 2.
        EXPECT_TRUE(coder.Good());
    }
}

TEST(CoderStrings, ReadsOutOfRangeConsumeNothing) {
    const struct {
        const char* what;
        bool unicode;
        int count;
    } cases[] = {
        {"unicode none", true, 0},   {"unicode negative", true, -1}, {"ascii negative", false, -4},
        {"ascii 1024", false, 1024}, {"ascii 1500", false, 1500},    {"unicode 1500", true, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataCoder coder;
        coder.ReadyEncode();
        // 1500 bytes are held so that the refusals come from the count itself and not from a lack
        // of data. 1024 is already too many, while the longest round trip below reads 1023.
        const Bytes held(1500, 0x41);
        coder.Write(held.data(), 1500);
        std::string text = "old";
        const int result = c.unicode ? coder.ReadUnicodeStr(c.count, true, text)
                                     : coder.ReadAsciiStr(c.count, true, text);
        EXPECT_EQ(result, -1);
        // A refused read still empties the caller's text, so old contents cannot pass for a
        // result.
        EXPECT_TRUE(text.empty());
        EXPECT_FALSE(coder.Good());
        EXPECT_EQ(coder.GetDataSize(), 1500);
    }
}

TEST(CoderStrings, AFailedConversionConsumesItsBytes) {
    // 0xFF cannot start a GB18030 character, so the read of the first 4 bytes fails after the A.
    const Bytes invalid = {0x41, 0xFF, 0xFF, 0x42, 0x43, 0x44};
    for (bool unicode : {false, true}) {
        SCOPED_TRACE(unicode);
        DataCoder coder;
        coder.ReadyEncode();
        coder.Write(invalid.data(), 6);
        std::string text = "old";
        // 0xD800 is a high surrogate and must be followed by a low one; 0x0041 is not.
        const Bytes lone_surrogate = {0xD8, 0x00, 0x00, 0x41};
        if (unicode) {
            // Moves past the GB18030 bytes, so that the surrogate bytes are the next to be read.
            coder.SkipData(6);
            coder.Write(lone_surrogate.data(), 4);
        }
        const int result =
            unicode ? coder.ReadUnicodeStr(4, true, text) : coder.ReadAsciiStr(4, true, text);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(text.empty());
        // The 4 bytes are gone despite the failure: 6 - 4 = 2 remain in the GB18030 case and 4 - 4
        // = 0 in the UTF-16 case.
        EXPECT_EQ(coder.GetDataSize(), 2 * !unicode);
    }
}

// The longest reads decode into the whole text room: 4-byte characters in
// GB18030 and surrogate pairs in UTF-16 give 4 UTF-8 bytes each.
TEST(CoderStrings, LongestTextsRoundTrip) {
    std::string faces;
    // 255 characters of 4 bytes make 1020 in UTF-8, GB18030 and UTF-16 alike, which is the most
    // that fits in 1023.
    for (int i = 0; i < 255; ++i) {
        faces += "\xF0\x9F\x98\x80"; // U+1F600
    }
    std::string chinese;
    // The first character takes 3 bytes in UTF-8 but 2 in the stored encodings, so 511 of them
    // fill 1022 bytes and decode to 1533.
    for (int i = 0; i < 511; ++i) {
        chinese += kTemperature.substr(0, 3);
    }
    const struct {
        const char* what;
        const std::string& text;
        bool unicode;
        bool in_order;
        int count;
    } cases[] = {
        {"gb18030 4-byte", faces, false, true, 1023},
        {"gb18030 4-byte swapped", faces, false, false, 1022},
        {"gb18030 2-byte", chinese, false, true, 1022},
        {"utf-16be pairs", faces, true, true, 1023},
        {"utf-16le 2-byte", chinese, true, false, 1022},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataCoder coder;
        coder.ReadyEncode();
        const int written = c.unicode ? coder.WriteUnicodeStr(c.text, c.count, c.in_order)
                                      : coder.WriteAsciiStr(c.text, c.count, c.in_order);
        EXPECT_EQ(written, c.count);
        std::string back;
        const int result = c.unicode ? coder.ReadUnicodeStr(c.count, c.in_order, back)
                                     : coder.ReadAsciiStr(c.count, c.in_order, back);
        // Clears the lowest bit, as the read does when it sizes its text: 1023 becomes 1022, and 2
        // * (1022 + 2) = 2048.
        const int even = c.count & ~1;
        EXPECT_EQ(result, 2 * (even + 2));
        ASSERT_EQ(back.size(), static_cast<size_t>(2 * (even + 2)));
        EXPECT_EQ(back.substr(0, c.text.size()), c.text);
        // npos means that nothing but zeros follows the text.
        EXPECT_EQ(back.find_first_not_of('\0', c.text.size()), std::string::npos);
    }
}

// One coder keeps its conversions: each read starts afresh, whatever the
// conversion before it met (a bad sequence, a cut-off character, too little
// room), and a coder prepared for one encoding still reads the others.
TEST(CoderStrings, KeptConversionsStartAfreshOnEveryUse) {
    // The order of the rows matters: each failing row is followed by a good one, which would go
    // wrong if state were left over. In the cut-off row, 0x81 0x30 is the first half of a
    // four-byte GB18030 character.
    const struct {
        const char* what;
        Bytes held;
        bool unicode;
        bool in_order;
        int result;
        std::string text; // the characters before the zero padding
    } reads[] = {
        {"gb18030", {0xCE, 0xC2, 0xB6, 0xC8}, false, true, 12, kTemperature},
        {"gb18030 bad", {0x41, 0xFF, 0xFF, 0x42}, false, true, -1, ""},
        {"gb18030 again", {0xCE, 0xC2, 0xB6, 0xC8}, false, true, 12, kTemperature},
        {"gb18030 cut off", {0x41, 0x42, 0x81, 0x30}, false, true, -1, ""},
        {"gb18030 swapped", {0xC2, 0xCE, 0xC8, 0xB6}, false, false, 12, kTemperature},
        {"utf-16be lone surrogate", {0xD8, 0x00, 0x00, 0x41}, true, true, -1, ""},
        {"utf-16be",
         {0x6E, 0x29, 0x00, 0x41},
         true,
         true,
         12,
         "\xE6\xB8\xA9"
         "A"},
        {"utf-16le",
         {0x29, 0x6E, 0x41, 0x00},
         true,
         false,
         12,
         "\xE6\xB8\xA9"
         "A"},
    };
    DataCoder coder;
    coder.PrepareStringReads(1, false);
    // The second round starts after the failed ConvertCode at the end of the first, so the good
    // rows are also tried after that error.
    for (int round = 0; round < 2; ++round) {
        for (const auto& r : reads) {
            SCOPED_TRACE(r.what);
            // Starts an empty frame, so no bytes of the row before are read again.
            coder.ReadyEncode();
            coder.Write(r.held.data(), static_cast<int>(r.held.size()));
            std::string text;
            const int count = static_cast<int>(r.held.size());
            EXPECT_EQ(r.unicode ? coder.ReadUnicodeStr(count, r.in_order, text)
                                : coder.ReadAsciiStr(count, r.in_order, text),
                      r.result);
            // c_str() ends the comparison at the first zero, which drops the padding; the result
            // above has already checked the full length.
            EXPECT_EQ(text.c_str(), r.text);
        }
        char input[] = "AB";
        char output[3];
        int room = 3; // too little room: the conversion stops half-way
        EXPECT_EQ(coder.ConvertCode("UTF-8", "UTF-16BE//IGNORE", input, 2, output, room), -1);
    }
}

TEST(CoderStrings, ConvertCodeReportsTheRoomLeft) {
    const DataCoder coder;
    char input[] = "AB";
    char output[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int room = 8;
    // The input length of 2 leaves out the closing zero, so two characters of two bytes are
    // written.
    EXPECT_EQ(coder.ConvertCode("UTF-8", "UTF-16BE//IGNORE", input, 2, output, room), 0);
    // room goes in as the size of the output and comes back as what is left: 8 - 4 = 4.
    EXPECT_EQ(room, 4);
    // The output began as ones, so the last four zeros show that the unused room is cleared.
    EXPECT_EQ(Bytes(output, output + 8), Bytes({0, 0x41, 0, 0x42, 0, 0, 0, 0}));

    room = 3; // too little room is an error
    EXPECT_EQ(coder.ConvertCode("UTF-8", "UTF-16BE//IGNORE", input, 2, output, room), -1);

    char untouched[4] = {7, 7, 7, 7};
    room = 4;
    // An unknown character set fails before anything is written: both room and output keep their
    // values.
    EXPECT_EQ(coder.ConvertCode("UTF-8", "NO-SUCH-CHARSET", input, 2, untouched, room), -1);
    EXPECT_EQ(room, 4);
    EXPECT_EQ(Bytes(untouched, untouched + 4), Bytes({7, 7, 7, 7}));
    // A negative room is refused as well, with the output untouched.
    room = -1;
    EXPECT_EQ(coder.ConvertCode("UTF-8", "UTF-16BE//IGNORE", input, 2, untouched, room), -1);
    EXPECT_EQ(Bytes(untouched, untouched + 4), Bytes({7, 7, 7, 7}));
}

} // namespace
