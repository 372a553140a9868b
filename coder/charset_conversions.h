#pragma once

#include <iconv.h>

namespace OrvaDrivers {

// The character sets the coder converts between (inline: one address each,
// so a name is known by its pointer before its text is compared).
inline constexpr const char kHostCharset[] = "UTF-8";
inline constexpr const char kAsciiCharset[] = "GB18030//IGNORE";
inline constexpr const char kUtf16BigCharset[] = "UTF-16BE//IGNORE";
inline constexpr const char kUtf16LittleCharset[] = "UTF-16LE//IGNORE";

// The conversions of one coder. A conversion between two of the sets above is
// opened on its first use and kept until the coder goes, so that polling a
// text channel neither opens nor allocates; any other pair is opened for one
// use. Not shared: each coder has its own, used by one call at a time.
class CharsetConversions {
public:
    CharsetConversions();
    ~CharsetConversions();
    CharsetConversions(const CharsetConversions&) = delete;
    CharsetConversions& operator=(const CharsetConversions&) = delete;

    // Converts input into output, first filled with zero bytes; output_room
    // comes back as the room still free. Input of ASCII characters alone,
    // from one of the sets above into the host's, is copied without iconv
    // (once the conversion is open), with the same result. -1 when the conversion cannot be
    // opened (nothing touched) or reported an error, including dropped
    // characters; 0 otherwise.
    int Convert(const char* from_charset, const char* to_charset, char* input, size_t input_length,
                char* output, size_t& output_room);
    // Opens and keeps the conversion between two of the sets above ahead of
    // its first use; false when the system cannot convert between them.
    bool Open(const char* from_charset, const char* to_charset);

private:
    static constexpr int kKnownCharsets = 4;
    // Opens the kept conversion of two known sets, by their indexes.
    bool OpenKept(int from, int to, const char* from_charset, const char* to_charset);

    iconv_t kept[kKnownCharsets][kKnownCharsets];
};

} // namespace OrvaDrivers
