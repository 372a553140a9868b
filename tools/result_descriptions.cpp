#include "tools/result_descriptions.h"

#include "records/result_codes.h"

namespace fieldlink_tools {

namespace {

using namespace OrvaDrivers;

std::string ExchangeFailure(int r) {
    switch (r) {
    case kExchangeNotTried:
        return "the write could not be tried";
    case kExchangeNotBuilt:
        return "the write request could not be built";
    case kExchangeWrongSender:
        return "the reply came from another station or function";
    case kExchangeWrongCrc:
        return "the reply's CRC is wrong";
    case kExchangeNoReply:
        return "no reply from the station";
    case kExchangeWrongLength:
        return "the reply has the wrong length";
    case kExchangeLineFailed:
        return "sending or receiving failed";
    default:
        break;
    }
    if (r < kExchangeExceptionBase) {
        static const char* const kExceptions[] = {"illegal function", "illegal data address",
                                                  "illegal data value", "station failure"};
        const int e = kExchangeExceptionBase - r;
        return "exception " + std::to_string(e) +
               (e <= 4 ? std::string(" (") + kExceptions[e - 1] + ")" : std::string());
    }
    return "exchange failed with " + std::to_string(r);
}

std::string CommandFailure(int c) {
    switch (c) {
    case kParseUnknownCommand:
        return "unknown command";
    case kParseUnknownArea:
        return "unknown area";
    case kParseAreaReadOnly:
        return "the area cannot be written";
    case kParseUnknownType:
        return "unknown data type";
    case kParseItemCount:
        return "wrong number of items";
    case kParseBadArgument:
        return "bad argument";
    case kParseLimitSize:
        return "block limits do not match";
    case kLinkRefused:
        return "the serial channel refused or could not report its parameters";
    default:
        return "command failed with " + std::to_string(c);
    }
}

} // namespace

std::string DescribeResult(int code) {
    std::string meaning;
    switch (code) {
    case kResultDone:
        meaning = "done";
        break;
    case kResultAdapterOff:
        return "0x80000002 the database adapter is switched off";
    case kResultAddressRefused:
        meaning = "a refused address change is pending";
        break;
    case kResultNoCommand:
        meaning = "the text holds no command";
        break;
    case kResultBadValueType:
        meaning = "the value type is not 1, 2 or 3";
        break;
    case kResultNotReady:
        meaning = "not ready or refused";
        break;
    case kResultBadBlob:
        meaning = "the configuration blob was rejected";
        break;
    case kResultNoDatabase:
        meaning = "the driver has no database adapter";
        break;
    case kResultEmptyText:
        meaning = "a text channel of length 0 cannot be written";
        break;
    default:
        if (code >= kExchangeFailedBase && code < kCommandFailedBase) {
            meaning = ExchangeFailure(kExchangeFailedBase - code);
        } else if (code > kCommandFailedBase && code < kResultNoCommand) {
            meaning = CommandFailure(kCommandFailedBase - code);
        } else {
            meaning = "unknown result";
        }
        break;
    }
    return std::to_string(code) + " " + meaning;
}

} // namespace fieldlink_tools
