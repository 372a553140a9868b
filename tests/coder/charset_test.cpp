#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "coder/charset_conversions.h"

using namespace OrvaDrivers;

namespace {

struct Converted {
    int result = 0;
    std::string output;
    size_t room = 0;
};

// What iconv itself makes of the input, as the kept conversions use it.
Converted ByIconv(const char* from, const std::string& input, size_t room) {
    Converted got;
    got.output.assign(room, '\0');
    iconv_t conversion = iconv_open(kHostCharset, from);
    if (conversion == reinterpret_cast<iconv_t>(-1)) {
        got.result = -2;
        return got;
    }
    std::string in_copy = input;
    char* in = &in_copy[0];
    size_t in_left = in_copy.size();
    char* out = &got.output[0];
    got.room = room;
    got.result =
        iconv(conversion, &in, &in_left, &out, &got.room) == static_cast<size_t>(-1) ? -1 : 0;
    iconv_close(conversion);
    return got;
}

Converted ByConversions(CharsetConversions& conversions, const char* from, const std::string& input,
                        size_t room) {
    Converted got;
    got.output.assign(room, '\x55'); // filled with zeros by the conversion
    std::string in_copy = input;
    got.room = room;
    got.result = conversions.Convert(from, kHostCharset, &in_copy[0], in_copy.size(),
                                     &got.output[0], got.room);
    return got;
}

struct Case {
    const char* what;
    const char* from;
    std::string input;
    size_t room;
};

// ASCII texts are copied without iconv; every case must come out as iconv
// makes it: the bytes, the room left and the result.
TEST(CharsetConversions, TextsComeOutAsIconvMakesThem) {
    using namespace std::string_literals;
    const Case cases[] = {
        {"ascii", kAsciiCharset, "Pump 7\0\0"s, 20},
        {"ascii exactly the room", kAsciiCharset, "AB\0\0"s, 4},
        {"ascii more than the room", kAsciiCharset, "ABCDEF\0\0"s, 4},
        {"ascii with zeros inside", kAsciiCharset, "A\0B\0\0"s, 12},
        {"control and last ascii byte", kAsciiCharset, "\x01\x7F\0\0"s, 8},
        {"gb18030 after ascii", kAsciiCharset, "T=\xCE\xC2\0\0"s, 16},
        {"lone high byte", kAsciiCharset, "A\x80\0\0"s, 16},
        {"long ascii", kAsciiCharset, "Pump station 7, north\0\0"s, 48},
        {"gb18030 across eight bytes", kAsciiCharset, "ABCDEFG\xCE\xC2\0\0"s, 24},
        {"high byte eighth", kAsciiCharset, "ABCDEFG\x80HIJKLMNO\0\0"s, 40},
        {"gb18030 in the second eight", kAsciiCharset, "ABCDEFGHIJ\xCE\xC2\0\0"s, 32},
        {"utf-16be ascii", kUtf16BigCharset, "\0A\0B\0\0"s, 12},
        {"utf-16le ascii", kUtf16LittleCharset, "A\0B\0\0\0"s, 12},
        {"utf-16be chinese", kUtf16BigCharset, "\0A\x6E\x29\0\0"s, 16},
        {"utf-16le high ascii byte", kUtf16LittleCharset, "\x80\0\0\0"s, 16},
        {"utf-16be more than the room", kUtf16BigCharset, "\0A\0B\0C\0\0"s, 2},
        {"utf-16 odd length", kUtf16BigCharset, "\0A\0"s, 8},
    };
    CharsetConversions conversions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted expected = ByIconv(c.from, c.input, c.room);
        ASSERT_NE(expected.result, -2) << "this system cannot convert from " << c.from;
        const Converted got = ByConversions(conversions, c.from, c.input, c.room);
        EXPECT_EQ(got.result, expected.result);
        EXPECT_EQ(got.output, expected.output);
        EXPECT_EQ(got.room, expected.room);
    }
}

} // namespace
