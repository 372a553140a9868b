#include "coder/datacoder.h"
#include "coder/datafmt.h"
#include "protocol/crc16.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "records/result_codes.h"

namespace OrvaDrivers {

namespace {

bool CarriesByteCount(unsigned char function) {
    for (const unsigned char code : g_readcodes) {
        if (code == function) {
            return true;
        }
    }
    return false;
}

// Station and function code of the request, which stays ready to be resent.
void PeekRequestHeader(DataCoder& request, unsigned char& station, unsigned char& function) {
    request.BackupData();
    request >> station >> function;
    request.RecoverData();
}

// The CRC at the end of a frame in the order `crc_order` gives; false for an
// order other than the two a 16-bit value can have.
bool TrailingCrc(const unsigned char* end, Manipulator crc_order, unsigned int& crc) {
    if (crc_order == format21) {
        crc = static_cast<unsigned int>(end[-2]) | static_cast<unsigned int>(end[-1]) << 8;
        return true;
    }
    if (crc_order == format12) {
        crc = static_cast<unsigned int>(end[-2]) << 8 | end[-1];
        return true;
    }
    return false;
}

} // namespace

int ProtocolBuilder::CheckWholeReply(DataCoder& request, DataCoder& reply,
                                     const Property& property) {
    int sent_held = 0;
    int sent_size = 0;
    const unsigned char* sent = request.Held(sent_held, sent_size);
    int held = 0;
    int unread = 0;
    const unsigned char* frame = reply.Held(held, unread);
    if (sent == nullptr || sent_size < 2 || sent_size > sent_held || frame == nullptr ||
        unread != held) {
        return kNotChecked;
    }
    const unsigned char station = sent[sent_held - sent_size];
    const unsigned char function = sent[sent_held - sent_size + 1];
    const int header = CarriesByteCount(function) ? 3 : 2;
    unsigned int received = 0;
    if (held < header + 2 || !TrailingCrc(frame + held, CrcFormat(property), received)) {
        return kNotChecked;
    }
    const bool crc_ok = ModbusCrc(frame, held - 2) == received;
    // the same cursors as a check through the coder leaves: the header read,
    // the CRC taken off the end
    reply.NarrowUnread(header, 2);
    if (frame[0] != station || frame[1] != function) {
        return kExchangeWrongSender;
    }
    return crc_ok ? 0 : kExchangeWrongCrc;
}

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
    // a reply held from its first byte is checked on its bytes
    const int whole = CheckWholeReply(request, reply, property);
    if (whole != kNotChecked) {
        return whole;
    }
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
