/*
 * Turns a driver result code into one line, the number followed by its meaning. DescribeResult
 * settles the fixed codes itself; for the exchange and command ranges it subtracts the code from
 * 1000 or 2000 and hands the zero or negative rest to ExchangeFailure or CommandFailure.
 */
#include "tools/result_codes.h"

namespace fieldlink_tools {

namespace {

// As a 32-bit int this is negative, -2147483646, so DescribeResult spells out the hexadecimal form
// instead of printing the number.
constexpr int kAdapterOff = static_cast<int>(0x80000002u);

std::string ExchangeFailure(int r) {
    switch (r) {
    case 0:
        return "the write could not be tried";
    case -2:
        return "the reply came from another station or function";
    case -3:
        return "the reply's CRC is wrong";
    case -4:
        return "no reply from the station";
    case -5:
        return "the reply has the wrong length";
    case -6:
        return "sending or receiving failed";
    case -1:
        return "the write request could not be built";
    default:
        break;
    }
    // Exceptions are numbered downward from -8: code 1009 arrives as -9 and becomes exception 2,
    // "illegal data address". The table names 1 to 4 only; the test on e keeps higher numbers from
    // indexing past it, and they print bare.
    if (r <= -8) {
        static const char* const kExceptions[] = {"illegal function", "illegal data address",
                                                  "illegal data value", "station failure"};
        const int e = -7 - r;
        return "exception " + std::to_string(e) +
               (e <= 4 ? std::string(" (") + kExceptions[e - 1] + ")" : std::string());
    }
    return "exchange failed with " + std::to_string(r);
}

std::string CommandFailure(int c) {
    switch (c) {
    case -1:
        return "unknown command";
    case -2:
        return "unknown area";
    case -3:
        return "the area cannot be written";
    case -4:
        return "unknown data type";
    case -6:
        return "wrong number of items";
    case -7:
        return "bad argument";
    case -8:
        return "block limits do not match";
    case -9:
        return "the serial channel refused or could not report its parameters";
    default:
        return "command failed with " + std::to_string(c);
    }
}

} // namespace

// Both ends of the ranges matter: 1000 is an exchange result, passed on as 0, while 2000 belongs
// to neither range and reads "unknown result". Code 2004 is passed on as -4, "unknown data type".
std::string DescribeResult(int code) {
    std::string meaning;
    if (code == 0) {
        meaning = "done";
    } else if (code == kAdapterOff) {
        return "0x80000002 the database adapter is switched off";
    } else if (code == -10) {
        meaning = "a refused address change is pending";
    } else if (code == 3001) {
        meaning = "the text holds no command";
    } else if (code == 3002) {
        meaning = "the value type is not 1, 2 or 3";
    } else if (code == 3003) {
        meaning = "not ready or refused";
    } else if (code == 3004) {
        meaning = "the configuration blob was rejected";
    } else if (code == 3006) {
        meaning = "the driver has no database adapter";
    } else if (code == 3007) {
        meaning = "a text channel of length 0 cannot be written";
    } else if (code >= 1000 && code < 2000) {
        meaning = ExchangeFailure(1000 - code);
    } else if (code > 2000 && code < 3000) {
        meaning = CommandFailure(2000 - code);
    } else {
        meaning = "unknown result";
    }
    return std::to_string(code) + " " + meaning;
}

} // namespace fieldlink_tools
