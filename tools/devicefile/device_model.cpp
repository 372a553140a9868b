/*
 * Lets the tools find a channel by a typed reference, a name or a list position, with -1 as the
 * answer for no match. FindChannelReference tries the forms in a fixed order and leans on
 * ExactDecimal for strict number parsing and ChannelAtIndex for the bounds. LooksLikeChannelNumber
 * is the looser test, meant to catch names that could be mistaken for a number.
 */
#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "0", "12": no sign, no space, no leading zero; -1 for anything else.
long ExactDecimal(const std::string& text, size_t from) {
    // Nine digits at most, so the largest value, 999999999, fits even a 32-bit long; "05" and an
    // empty text are refused here.
    if (from >= text.size() || text.size() - from > 9 ||
        (text[from] == '0' && text.size() - from > 1)) {
        return -1;
    }
    long value = 0;
    for (size_t i = from; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

int FindChannelByName(const DeviceModel& device, const std::string& name) {
    if (name.empty()) {
        return -1;
    }
    for (size_t i = 0; i < device.notes.size(); ++i) {
        if (device.notes[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ChannelAtIndex(const DeviceModel& device, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < device.channels.size()
               ? static_cast<int>(index)
               : -1;
}

int FindChannelReference(const DeviceModel& device, const std::string& text) {
    // A leading '#' settles the matter: "#5" with no channel 5 gives -1 and is not tried as a
    // name.
    if (!text.empty() && text.front() == '#') {
        return ChannelAtIndex(device, ExactDecimal(text, 1));
    }
    const int named = FindChannelByName(device, text);
    if (named >= 0) {
        return named;
    }
    return ChannelAtIndex(device, ExactDecimal(text, 0));
}

bool LooksLikeChannelNumber(const std::string& name) {
    size_t begin = name.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return false;
    }
    const size_t end = name.find_last_not_of(" \t") + 1;
    if (name[begin] == '#' || name[begin] == '+' || name[begin] == '-') {
        ++begin;
    }
    // A lone sign or '#' has no digits left and counts as a name.
    if (begin >= end) {
        return false;
    }
    for (size_t i = begin; i < end; ++i) {
        if (!IsDigit(name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace fieldlink_tools
