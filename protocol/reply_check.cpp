#include <algorithm>
#include <iterator>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "records/result_codes.h"

namespace OrvaDrivers {

namespace {

bool CarriesByteCount(unsigned char function) {
    return std::any_of(std::begin(g_readcodes), std::end(g_readcodes),
                       [function](unsigned char code) { return code == function; });
}

// Station and function code of the request, which stays ready to be resent.
void PeekRequestHeader(DataCoder& request, unsigned char& station, unsigned char& function) {
    request.BackupData();
    request >> station >> function;
    request.RecoverData();
}

} // namespace

bool ProtocolBuilder::ReplyCrcMatches(DataCoder& reply, const Property& property) {
    unsigned short received = 0;
    reply >> backward >> CrcFormat(property) >> received;
    reply.BackupData();
    reply.SeekToBegin();
    const int crc = CalculateCrc(reply);
    reply.RecoverData();
    return crc == received;
}

int ProtocolBuilder::CheckProtocol(DataCoder& request, DataCoder& reply, const Property& property) {
    unsigned char station = 0;
    unsigned char function = 0;
    PeekRequestHeader(request, station, function);

    unsigned char reply_station = 0;
    unsigned char reply_function = 0;
    reply >> reply_station >> reply_function;
    if (CarriesByteCount(function)) {
        unsigned char byte_count = 0;
        reply >> byte_count;
    }
    const bool crc_ok = ReplyCrcMatches(reply, property);
    if (reply_station != station || reply_function != function) {
        return kExchangeWrongSender;
    }
    return crc_ok ? 0 : kExchangeWrongCrc;
}

int ProtocolBuilder::CheckExceptionReply(DataCoder& request, DataCoder& reply,
                                         const Property& property) {
    unsigned char station = 0;
    unsigned char function = 0;
    PeekRequestHeader(request, station, function);

    unsigned char reply_station = 0;
    unsigned char reply_function = 0;
    unsigned char code = 0;
    reply >> reply_station >> reply_function >> code;
    const bool crc_ok = ReplyCrcMatches(reply, property);
    // only our station may answer our function with an exception, and only
    // an intact frame is believed
    if (reply_station != station || reply_function != (function | 0x80)) {
        return kExchangeWrongSender;
    }
    return crc_ok ? ExchangeException(code) : kExchangeWrongCrc;
}

} // namespace OrvaDrivers
