#pragma once

// Every result code of the plug-in in one place: those of one Modbus exchange,
// those of the command operations, and those the driver's operations return to
// the host (which wrap the first two).

namespace OrvaDrivers {

// One exchange of the protocol builder. A successful exchange returns the
// length of the reply it took (> 0).
constexpr int kExchangeNotTried = 0;     // no attempt was made
constexpr int kExchangeNotBuilt = -1;    // no request could be built
constexpr int kExchangeWrongSender = -2; // another station or function answered
constexpr int kExchangeWrongCrc = -3;
constexpr int kExchangeNoReply = -4; // nothing arrived within the time-out
constexpr int kExchangeWrongLength = -5;
constexpr int kExchangeLineFailed = -6;    // sending failed or the line reported an error
constexpr int kExchangeExceptionBase = -7; // -7 - e for an exception reply with code e

constexpr int ExchangeException(int exception_code) {
    return kExchangeExceptionBase - exception_code;
}

// The command operations (the dispatcher reports 2000 - code).
constexpr int kParseDone = 0;
constexpr int kParseUnknownCommand = -1;
constexpr int kParseUnknownArea = -2;
constexpr int kParseAreaReadOnly = -3;
constexpr int kParseUnknownType = -4;
constexpr int kParseTooLong = -5;
constexpr int kParseItemCount = -6;
constexpr int kParseBadArgument = -7;
constexpr int kParseLimitSize = -8;
constexpr int kParseBadKind = -9;
// A link or station-address command the serial channel refused or could not
// answer; it shares its number with kParseBadKind.
constexpr int kLinkRefused = -9;

// The driver's operations.
constexpr int kResultDone = 0;
constexpr int kExchangeFailedBase = 1000; // 1000 - r for a failed exchange r
constexpr int kCommandFailedBase = 2000;  // 2000 - c for a refused command c
constexpr int kResultNoCommand = 3001;
constexpr int kResultBadValueType = 3002;
constexpr int kResultNotReady = 3003;
constexpr int kResultBadBlob = 3004;
constexpr int kResultNoDatabase = 3006;
constexpr int kResultEmptyText = 3007;
constexpr int kResultAddressRefused = -10; // DevIOCtrl while an address change is refused
constexpr int kResultAdapterOff = static_cast<int>(0x80000002u);

} // namespace OrvaDrivers
