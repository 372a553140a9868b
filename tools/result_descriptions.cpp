/*
 * Describes a driver result code as its number and a sentence. DescribeResult asks three tables in
 * turn: the driver's own refusals by the full code, then failed exchanges or refused commands by
 * their distance from the base of their range. The tables share one convention, an empty string
 * for a number they do not know, and DescribeResult turns that into "unknown result".
 */
#include "tools/result_descriptions.h"

#include "records/result_codes.h"

namespace fieldlink_tools {

namespace {

using namespace OrvaDrivers;

// Modbus exception codes by their standard names.
std::string ExceptionName(int e) {
    // The names carry their own leading space and brackets, so that an exception without a name,
    // such as 7, adds nothing to the text before it.
    switch (e) {
    case 1:
        return " (illegal function)";
    case 2:
        return " (illegal data address)";
    case 3:
        return " (illegal data value)";
    case 4:
        return " (station failure)";
    case 5:
        return " (acknowledge: the station is still at it)";
    case 6:
        return " (station busy)";
    case 8:
        return " (memory parity error)";
    case 10:
        return " (gateway path unavailable)";
    case 11:
        return " (gateway target did not respond)";
    default:
        return "";
    }
}

// A failed exchange of a poll, a write or a script command.
std::string ExchangeFailure(int r) {
    // Expects the number with the range's base already taken off, so failures are compared as the
    // exchange itself numbers them.
    switch (r) {
    case kExchangeNotTried:
        return "no attempt was made: the call allows no tries";
    case kExchangeNotBuilt:
        return "no request could be built for it (the area has no function for it, or the "
               "values do not fit one frame); nothing was sent";
    case kExchangeWrongSender:
        return "the reply came from another station or answered another function";
    case kExchangeWrongCrc:
        return "the reply's CRC is wrong";
    case kExchangeNoReply:
        return "no reply from the station within the time-out";
    case kExchangeWrongLength:
        return "the reply has the wrong length";
    case kExchangeLineFailed:
        return "the serial line failed to send or receive";
    default:
        break;
    }
    // The distance below kExchangeExceptionBase is the exception number: two below it gives
    // "exception 2 (illegal data address)". The lower bound keeps numbers beyond exception 255
    // from being described as exceptions; they end in the empty string.
    if (r <= kExchangeExceptionBase && r >= ExchangeException(255)) {
        const int e = kExchangeExceptionBase - r;
        return "exception " + std::to_string(e) + ExceptionName(e);
    }
    return {};
}

// A script or link command the driver refused before anything was sent.
std::string CommandFailure(int c) {
    switch (c) {
    case kParseUnknownCommand:
        return "unknown command";
    case kParseUnknownArea:
        return "the command names an area the device does not have";
    case kParseAreaReadOnly:
        return "the command writes to an area without a write function";
    case kParseUnknownType:
        return "unknown data type";
    case kParseTooLong:
        return "a text has no fixed length: it cannot be part of a list or pattern";
    case kParseItemCount:
        return "the command has the wrong number of arguments or values";
    case kParseBadArgument:
        return "an argument of the command is out of range or not a number";
    case kParseLimitSize:
        return "the block limits do not match the device's areas";
    // One label has to serve both meanings, because a switch cannot hold two cases of equal value.
    case kLinkRefused: // also kParseBadKind, of the same number
        return "the serial channel refused the link or station command, or could not "
               "report its parameters";
    default:
        return {};
    }
}

// The driver's own refusals.
std::string DriverRefusal(int code) {
    // Compares the whole code, not a distance from a base, and is asked first, so a code listed
    // here keeps this meaning whatever range it lies in.
    switch (code) {
    case kResultDone:
        return "done";
    case kResultAddressRefused:
        return "refused: a channel's address change was refused and stands";
    case kResultNoCommand:
        return "the text holds no command";
    case kResultBadValueType:
        return "the value's type is not int, double or text (1, 2 or 3)";
    case kResultNotReady:
        return "refused: the driver is not set up for the call (no line, database or "
               "configuration, or a refused address change stands), or the channel cannot "
               "take it (unknown, read-only, outside the map, a value it cannot hold, or a new "
               "address that does not fit)";
    case kResultBadBlob:
        return "the configuration blob was refused";
    case kResultNoDatabase:
        return "the driver has no database adapter";
    case kResultEmptyText:
        return "a text channel of length 0 cannot be written";
    default:
        return {};
    }
}

} // namespace

std::string DescribeResult(int code) {
    // Returned whole because its text already holds the number in hexadecimal; the common ending
    // below would put the decimal form in front.
    if (code == kResultAdapterOff) {
        return "0x80000002 the database adapter is switched off";
    }
    std::string meaning = DriverRefusal(code);
    // The first code of the exchange range is included and reaches ExchangeFailure as 0, while the
    // command range begins one after its base. Subtracting the code from the base makes the rest
    // negative: four above the base arrives as -4.
    if (meaning.empty() && code >= kExchangeFailedBase && code < kCommandFailedBase) {
        meaning = ExchangeFailure(kExchangeFailedBase - code);
    } else if (meaning.empty() && code > kCommandFailedBase && code < kResultNoCommand) {
        meaning = CommandFailure(kCommandFailedBase - code);
    }
    // The meaning can still be empty here, for a code outside the ranges or for one inside them
    // that its table does not know.
    return std::to_string(code) + " " + (meaning.empty() ? "unknown result" : meaning);
}

} // namespace fieldlink_tools
