#include <cstring>
#include <utility>

#include "coder/datacoder.h"

namespace OrvaDrivers {

namespace {

constexpr int kLongestStringRead = 1023;
// fixed room for the bytes of one string read: the longest even count plus
// the two zero bytes that end it fit with room to spare
constexpr int kStringWorkArea = 2048;
static_assert(kLongestStringRead + 2 <= kStringWorkArea, "string work area too small");

// Register order swapped: each byte pair changes places; an odd last byte
// becomes the second byte of its register, behind a zero.
void SwapPairs(unsigned char* bytes, int count) {
    const int even = count & ~1;
    for (int i = 0; i < even; i += 2) {
        std::swap(bytes[i], bytes[i + 1]);
    }
    if (count != even) {
        bytes[even + 1] = bytes[even];
        bytes[even] = 0;
    }
}

} // namespace

// The text, with its terminating zero, is converted into the n bytes the
// string occupies; the conversion gets room for every character of the text
// (2 bytes per input byte), which is made in the storage, even where it
// reaches past those n bytes.
int DataCoder::WriteString(const std::string& text, int count, const char* to_charset,
                           bool swap_pairs) {
    if (count < 0) {
        return -1;
    }
    const size_t room_needed = 2 * (text.size() + 1);
    if (room_needed > static_cast<size_t>(INT32_MAX)) {
        return -1;
    }
    const int room = static_cast<int>(room_needed);
    const int cleared = count > room ? count : room;
    if (!MakeEnoughSpace(direction_forward, static_cast<unsigned int>(cleared))) {
        return -1;
    }
    unsigned char* place = Storage() + data_end;
    std::memset(place, 0, static_cast<size_t>(cleared));
    AdjustPosition(direction_forward, count, false);

    int room_left = room;
    const int result =
        ConvertCode(kHostCharset, to_charset, const_cast<char*>(text.c_str()),
                    static_cast<int>(text.size()) + 1, reinterpret_cast<char*>(place), room_left);
    if (swap_pairs) {
        SwapPairs(place, room - room_left);
    }
    return result < 0 ? -1 : count;
}

int DataCoder::WriteAsciiStr(const std::string& text, int count, bool in_order) {
    return WriteString(text, count, kAsciiCharset, !in_order);
}

int DataCoder::WriteUnicodeStr(const std::string& text, int count, bool in_order) {
    return WriteString(text, count, in_order ? kUtf16BigCharset : kUtf16LittleCharset, false);
}

// The even part of the n bytes, followed by two zero bytes, is converted into
// a text of 2 * (even + 2) bytes, which holds any conversion of it.
int DataCoder::ReadString(int count, bool in_order, bool unicode, std::string& text) {
    const int unread = GetDataSize();
    const int n = count < unread ? count : unread;
    const int shortest = unicode ? 1 : 0;
    if (n < shortest || n > kLongestStringRead) {
        good = false;
        text.clear();
        return -1;
    }
    const int even = n & ~1;
    char work[kStringWorkArea];
    std::memcpy(work, Storage() + read_pos, static_cast<size_t>(even));
    work[even] = 0;
    work[even + 1] = 0;
    read_pos += static_cast<uint32_t>(n);
    // UTF-16 reads whole pairs; a byte text keeps an odd last byte, which the
    // writing puts first in its register, or behind a zero when swapped
    if (!unicode && n != even) {
        const unsigned char* last = Storage() + read_pos - 1;
        if (!in_order && n < unread) {
            ++read_pos;
            work[even] = static_cast<char>(last[1]);
        } else if (in_order) {
            work[even] = static_cast<char>(last[0]);
        }
    }

    const char* from_charset = kAsciiCharset;
    if (unicode) {
        from_charset = in_order ? kUtf16BigCharset : kUtf16LittleCharset;
    } else if (!in_order) {
        SwapPairs(reinterpret_cast<unsigned char*>(work), even);
    }
    int room = 2 * (even + 2);
    text.assign(static_cast<size_t>(room), '\0');
    if (ConvertCode(from_charset, kHostCharset, work, even + 2, &text[0], room) < 0) {
        text.clear();
        return -1;
    }
    return static_cast<int>(text.size());
}

int DataCoder::ReadAsciiStr(int count, bool in_order, std::string& text) {
    return ReadString(count, in_order, false, text);
}

int DataCoder::ReadUnicodeStr(int count, bool in_order, std::string& text) {
    return ReadString(count, in_order, true, text);
}

} // namespace OrvaDrivers
