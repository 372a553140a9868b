#include <unistd.h>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "records/property.h"
#include "records/result_codes.h"
#include "records/tunables.h"

namespace OrvaDrivers {

namespace {

constexpr int kExceptionReplySize = 5;

// Gives a slow station time to finish its reply before it is checked.
void WaitReplyDelay(const Property& property) {
    const float delay = property.reply_delay_us;
    // the range test also keeps NaN and absurd values away from the conversion
    if (delay >= 1.0f && delay < 4.0e9f) {
        usleep(static_cast<useconds_t>(delay));
    }
}

} // namespace

int ProtocolBuilder::SendProtocol(DataCoder& request, const Property& property) {
    return request.Send(property.timeout);
}

int ProtocolBuilder::RecvProtocol(DataCoder& reply, const Property& property, int expected) {
    int length = expected;
    return reply.Recv(length, property.timeout);
}

void ProtocolBuilder::DiscardLateReplies(DataCoder& reply, const Property& property) {
    for (int piece = 0; piece < kMostDiscardedPieces; ++piece) {
        int length = kDiscardPiece;
        const int received = reply.Recv(length, property.timeout);
        if (received == 0) {
            line_state->reply_may_be_late = false;
            return;
        }
        if (received < 0) {
            return;
        }
    }
}

int ProtocolBuilder::SendAndRecvProtocol(DataCoder& request, DataCoder& reply,
                                         const Property& property, int expected, int attempts) {
    if (attempts <= 0) {
        return kExchangeNotTried;
    }
    // no request was built: the coder still holds an older frame, which must
    // not go out again
    if (expected <= 0) {
        return kExchangeNotBuilt;
    }
    int result = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // before every try, also a retry: a reply to the try before could
        // otherwise be taken for this one, and this one's reply for the next
        // exchange's
        if (line_state->reply_may_be_late) {
            DiscardLateReplies(reply, property);
        }
        request.ClearCommunicationBuffer();
        if (SendProtocol(request, property) <= 0) {
            result = kExchangeLineFailed;
            continue;
        }
        const int received = RecvProtocol(reply, property, expected);
        if (received == expected) {
            WaitReplyDelay(property);
            const int check = CheckProtocol(request, reply, property);
            if (check == 0) {
                return expected;
            }
            result = check;
        } else if (received == 0) {
            result = kExchangeNoReply;
        } else if (received < 0) {
            result = kExchangeLineFailed;
        } else {
            WaitReplyDelay(property);
            result = reply.GetDataSize() == kExceptionReplySize
                         ? CheckExceptionReply(request, reply, property)
                         : kExchangeWrongLength;
        }
        // only an intact exception reply is known to be the whole answer;
        // after any other failure the station's reply may still come
        if (result > kExchangeExceptionBase) {
            line_state->reply_may_be_late = true;
        }
    }
    return result;
}

} // namespace OrvaDrivers
