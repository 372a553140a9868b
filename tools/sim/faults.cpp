/*
 * Reads fault settings for simulated stations from short texts. Each parser checks its whole input
 * before it writes the caller's result, so a refused text leaves that result as it was and only
 * sets the error. SplitStationFault separates the station number from a fault list without
 * checking the list, whose form is the one ApplyStationFault reads.
 */
#include "tools/sim/faults.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fieldlink_sim {

bool ParseExceptionRule(const std::string& text, ExceptionRule& rule, std::string& error) {
    // A function left out of the text keeps the value that ExceptionRule starts with.
    ExceptionRule out;
    char tail = 0;
    int matched = std::sscanf(text.c_str(), "%d@%d-%d:%d%c", &out.code, &out.first, &out.last,
                              &out.function, &tail);
    if (matched == 3 || matched == 4) {
        // a range, with or without a function code
    } else if (std::sscanf(text.c_str(), "%d@%d%c", &out.code, &out.first, &tail) == 2) {
        // One address is a range of one: 2@10 gives first 10 and last 10. The trailing %c makes
        // 2@10x match three items, so it is refused.
        out.last = out.first;
    } else {
        error = "\"" + text + "\" is not CODE@FIRST-LAST[:FUNCTION]";
        return false;
    }
    // Together these tests bound both ends: 2@20-10 fails because the last address lies before the
    // first.
    if (out.code < 1 || out.code > 255 || out.first < 0 || out.last < out.first ||
        out.last > 65535 || out.function < 0 || out.function > 127) {
        error = "\"" + text + "\": code 1..255, addresses 0..65535 in order, function 0..127";
        return false;
    }
    rule = out;
    return true;
}

namespace {

// Accepts a decimal number only if it uses up the text and lies within low..high. The empty text
// needs its own test, since strtol gives 0 and stops at the terminator, which would pass where low
// is 0. A number too big for long is clamped by strtol and then fails the range. value is written
// even when the result is false.
bool Whole(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

} // namespace

bool ApplyStationFault(const std::string& text, Faults& faults, std::string& error) {
    // Starts from the present faults, so settings that the text does not name survive and repeated
    // calls add up.
    Faults out = faults;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        long number = 0;
        bool good = true;
        if (name == "silent" && equals == std::string::npos) {
            // Silence is stored as dropping every reply, in the same field as drop-every, so the
            // later item wins: silent,drop-every=0 ends with 0.
            out.drop_every = 1;
        } else if (name == "delay") {
            good = Whole(value, 0, 600000, number);
            // Stored before good is tested, which does no harm because a refusal discards out.
            out.delay_ms = static_cast<int>(number);
        } else if (name == "byte-gap") {
            good = Whole(value, 0, 600000, number);
            out.byte_gap_ms = static_cast<int>(number);
        } else if (name == "drop-every") {
            good = Whole(value, 0, 1000000000, number);
            out.drop_every = static_cast<int>(number);
        } else if (name == "corrupt-every") {
            good = Whole(value, 0, 1000000000, number);
            out.corrupt_every = static_cast<int>(number);
        } else if (name == "silent-from") {
            good = Whole(value, 0, 1000000000, number);
            out.silent_from_ms = static_cast<int>(number);
        } else if (name == "silent-for") {
            good = Whole(value, 0, 1000000000, number);
            out.silent_for_ms = static_cast<int>(number);
        } else if (name == "fault-rate") {
            char* end = nullptr;
            out.random.rate = std::strtod(value.c_str(), &end);
            // The two comparisons also refuse a NaN, which strtod would accept.
            good =
                !value.empty() && *end == '\0' && out.random.rate >= 0.0 && out.random.rate <= 1.0;
        } else {
            good = false;
        }
        if (!good) {
            error = "\"" + item +
                    "\" is not silent, delay=MS, byte-gap=MS, drop-every=N, corrupt-every=N, "
                    "fault-rate=SHARE, silent-from=MS or silent-for=MS";
            return false;
        }
    }
    faults = out;
    return true;
}

// Splits at the first colon: 6:silent,delay=20 gives station 6 and the list silent,delay=20. The
// station must be 1 to 247; the list may be empty.
bool SplitStationFault(const std::string& text, int& station, std::string& faults,
                       std::string& error) {
    const size_t colon = text.find(':');
    long number = 0;
    if (colon == std::string::npos || !Whole(text.substr(0, colon), 1, 247, number)) {
        error = "\"" + text + "\" is not STATION:FAULTS (e.g. 6:silent)";
        return false;
    }
    station = static_cast<int>(number);
    faults = text.substr(colon + 1);
    return true;
}

} // namespace fieldlink_sim
