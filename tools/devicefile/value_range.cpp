/*
 * Turns a value given as text into a typed ChannelValue and refuses one the channel's data type
 * cannot hold, so that nothing wrong reaches the driver. ReadChannelValue picks the path by the
 * value type in the channel's note: a text is measured in the device's encoding, while a number is
 * parsed, checked against its code by CheckNumber and then, for an int channel, checked once more
 * against 32 signed bits. Reasons travel as message texts, an empty one meaning that the check
 * passed. WriteRefusal is a separate question about the channel alone, whatever the value. Nothing
 * is kept between calls.
 */
#include "tools/devicefile/value_range.h"

#include <iconv.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "regmap/data_type_codes.h"
#include "tools/devicefile/terminal_text.h"
#include "tools/devicefile/type_names.h"

namespace fieldlink_tools {

namespace {

using namespace OrvaDrivers;

// Both ends are allowed values. A double holds every 32-bit integer exactly, signed or unsigned,
// so comparing against 4294967295 loses nothing.
struct Limits {
    double low;
    double high;
};

// Whole-number range of an integer code; false for floats, texts and codes
// that hold no value.
bool IntegerLimits(int code, Limits& limits) {
    // The codes from 0 up to kCodeBitOfBitArea all stand for one bit, so one range test replaces a
    // case for each.
    if (code >= 0 && code <= kCodeBitOfBitArea) {
        limits = {0, 1};
        return true;
    }
    switch (code) {
    case kCodeU8:
        limits = {0, 255};
        return true;
    case kCodeS8:
        limits = {-128, 127};
        return true;
    // BCD spends four bits on each decimal digit, so a byte ends at 99 and not at 255; the 16-bit
    // and 32-bit forms end at four and eight nines for the same reason.
    case kCodeBcd8:
        limits = {0, 99};
        return true;
    case kCodeU16:
        limits = {0, 65535};
        return true;
    case kCodeS16:
        limits = {-32768, 32767};
        return true;
    case kCodeBcd16:
        limits = {0, 9999};
        return true;
    case kCodeU32:
        limits = {0, 4294967295.0};
        return true;
    case kCodeS32:
        limits = {-2147483648.0, 2147483647.0};
        return true;
    case kCodeBcd32:
        limits = {0, 99999999};
        return true;
    // False means "no whole-number range", not "bad value": CheckNumber then goes on to its float
    // tests.
    default:
        return false;
    }
}

std::string Decimal(double number) {
    char text[48];
    // Whole numbers print in full, so a limit reads 4294967295 and not 4.29496730e+09. Infinity
    // equals its own floor but fails the size test and prints as "inf" below; the bound also keeps
    // the digits well inside the buffer.
    if (std::floor(number) == number && std::fabs(number) < 1e18) {
        std::snprintf(text, sizeof text, "%.0f", number);
    } else {
        std::snprintf(text, sizeof text, "%.9g", number);
    }
    return text;
}

// A code without a name still appears in the message, as "code" and its number.
std::string Named(int code) {
    const std::string name = TypeName(code);
    return name.empty() ? "code " + std::to_string(code) : name;
}

// Bytes the text takes in the device's string encoding (0 GB18030, else
// UTF-16), or -1 when it cannot be coded.
long EncodedBytes(const std::string& utf8, int encoding) {
    // UTF-16BE names the byte order, so iconv puts no byte order mark in front; a mark would add
    // two bytes to every count.
    iconv_t conversion = iconv_open(encoding == 0 ? "GB18030" : "UTF-16BE", "UTF-8");
    if (conversion == reinterpret_cast<iconv_t>(-1)) {
        return -1;
    }
    std::string input = utf8;
    // Neither encoding needs more than four bytes for a character, and a character has at least
    // one byte in UTF-8, so the output cannot run out of room and a failure means that the text
    // itself cannot be converted.
    std::string output(4 * input.size() + 4, '\0');
    char* in = &input[0];
    size_t in_left = input.size();
    char* out = &output[0];
    size_t out_left = output.size();
    const size_t converted = iconv(conversion, &in, &in_left, &out, &out_left);
    iconv_close(conversion);
    if (converted == static_cast<size_t>(-1)) {
        return -1;
    }
    // iconv lowers out_left as it writes, so the difference is the encoded length.
    return static_cast<long>(output.size() - out_left);
}

// The limit counts encoded bytes, not characters: "AB" takes 2 bytes in GB18030 but 4 in UTF-16,
// so a channel with string_length 3 takes it only in the first. A text that fills the channel
// exactly passes.
std::string CheckText(const DeviceModel& device, const Channel& channel, const std::string& text) {
    const int encoding = device.property.string_encoding;
    const char* charset = encoding == 0 ? "GB18030" : "UTF-16";
    const long bytes = EncodedBytes(text, encoding);
    if (bytes < 0) {
        return "\"" + TerminalText(text) + "\" cannot be coded in " + charset;
    }
    if (bytes > channel.string_length) {
        return "\"" + TerminalText(text) + "\" takes " + std::to_string(bytes) + " bytes in " +
               charset + ", the channel holds " + std::to_string(channel.string_length) + " (STR)";
    }
    return std::string();
}

bool IsBitCode(int code) {
    return code >= 0 && code <= kCodeBitOfBitArea;
}

// on/off and true/false are a bit's values; for a word they would be a
// guess at 1 and 0.
bool ReadNumber(const std::string& text, DATATYPE type, int code, double& number,
                std::string& error) {
    // The words match in lower case only; "ON" goes on to strtod and is refused as not a number.
    const bool is_switch = text == "on" || text == "true" || text == "off" || text == "false";
    if (is_switch && type == DT_INT && IsBitCode(code)) {
        number = text == "on" || text == "true" ? 1 : 0;
        return true;
    }
    if (is_switch) {
        error = "\"" + text + "\" is for a bit; " + Named(code) + " takes a number";
        return false;
    }
    // decimal or 0x...: a leading zero does not make octal here
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    number = std::strtod(text.c_str(), &end);
    // The empty text needs its own test because strtod then stops at the terminator, just as after
    // a complete number. "1e999" is caught by errno, and "12x" by the character left over. "inf"
    // passes here and is left to CheckNumber.
    if (text.empty() || *end != '\0' || errno != 0 || std::isnan(number)) {
        error = "\"" + TerminalText(text) + "\" is not a number";
        return false;
    }
    return true;
}

} // namespace

std::string CheckNumber(int code, double number) {
    Limits limits{};
    if (IntegerLimits(code, limits)) {
        // NaN differs from its own floor and is refused here; infinity equals its floor and is
        // refused by the range test that follows.
        if (std::floor(number) != number) {
            return Decimal(number) + " is not a whole number (" + Named(code) + ")";
        }
        if (number < limits.low || number > limits.high) {
            return Decimal(number) + " is outside " + Decimal(limits.low) + ".." +
                   Decimal(limits.high) + " (" + Named(code) + ")";
        }
        return std::string();
    }
    if (code == kCodeFloat && !std::isfinite(number)) {
        return Decimal(number) + " is not a finite 32-bit float (DF)";
    }
    // A double reaches far beyond a float: 1e39 is finite here but has no finite 32-bit value.
    if (code == kCodeFloat && std::fabs(number) > FLT_MAX) {
        return Decimal(number) + " is beyond the largest 32-bit float, 3.4e+38 (DF)";
    }
    return std::string();
}

bool ReadChannelValue(const DeviceModel& device, int channel, const std::string& text,
                      ChannelValue& value, std::string& error) {
    if (channel < 0 || static_cast<size_t>(channel) >= device.channels.size()) {
        error = "no channel " + std::to_string(channel);
        return false;
    }
    const Channel& record = device.channels[static_cast<size_t>(channel)];
    value = ChannelValue{};
    // Notes run parallel to channels: the entry with the same index tells how the tools keep the
    // value. The value is filled in step by step, so it counts only when the result is true.
    value.type = device.notes[static_cast<size_t>(channel)].value_type;
    if (value.type == DT_TEXT) {
        value.text = text;
        if (text.find('\0') != std::string::npos) {
            error = "\"" + TerminalText(text) + "\" holds a NUL byte, where the text would end";
        } else if (record.data_type == kCodeText) {
            error = CheckText(device, record, text);
        }
        return error.empty();
    }
    double number = 0.0;
    if (!ReadNumber(text, value.type, record.data_type, number, error)) {
        return false;
    }
    error = CheckNumber(record.data_type, number);
    if (!error.empty()) {
        return false;
    }
    if (value.type == DT_DOUBLE) {
        value.number = number;
        return true;
    }
    // The data type may allow more than the int that carries the value: 3000000000 fits an
    // unsigned 32-bit code and 2.5 fits a float, yet both are refused when the channel keeps an
    // int. The test must precede the cast, which is undefined for a double outside the int range.
    if (std::floor(number) != number || number < -2147483648.0 || number > 2147483647.0) {
        error = "\"" + text + "\" is not a whole number of 32 bits (the channel keeps an int)";
        return false;
    }
    value.integer = static_cast<int>(number);
    return true;
}

std::string WriteRefusal(const DeviceModel& device, int channel) {
    // An index without a channel gives no refusal here; ReadChannelValue is the one that reports
    // it.
    if (channel < 0 || static_cast<size_t>(channel) >= device.channels.size()) {
        return std::string();
    }
    const Channel& record = device.channels[static_cast<size_t>(channel)];
    if (record.access == kAccessReadOnly) {
        return "is read only (access ro)";
    }
    const auto area = static_cast<size_t>(record.area);
    // A write_code of 255 marks an area without a write function. The sign and size tests come
    // first because the area number is used as an index; an area outside the table gives no
    // refusal.
    if (record.area >= 0 && area < device.areas.size() && device.areas[area].write_code == 255) {
        const std::string& name = device.areas[area].name;
        return "is read only (area " + (name.empty() ? std::to_string(record.area) : name) +
               " has no write function)";
    }
    return std::string();
}

} // namespace fieldlink_tools
