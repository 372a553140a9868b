#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/ICommunication.h"

namespace fieldlink_test {

using Bytes = std::vector<unsigned char>;

// Appends the Modbus RTU CRC (low byte first) to a frame; computed here bit by
// bit, independently of the driver's own code, for building replies in tests.
unsigned short ModbusCrc(const Bytes& frame);
Bytes WithCrc(Bytes frame);

// A scripted serial line. Every SendData is recorded; every receive takes the
// next scripted answer from a queue. An empty queue answers "nothing" (0).
//
//   FakeSerial line;
//   line.QueueReply(WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A}));
//   line.QueueNothing();            // next receive returns 0
//   line.QueueError(-3);            // next receive returns -3
//   line.QueueSendFailure();        // next SendData returns 0, nothing recorded
//   line.SetResponder([](const Bytes& request) { return reply; });  // a station
//
// A responder, when set, is asked on every successful send and its answer is
// queued behind what is already scripted (an empty answer queues "nothing").
// Receives deliver at most the requested length; the rest of a longer reply is
// dropped by RecvDataByLength and handed out piece by piece by RecvData.
class FakeSerial : public ICommunication {
public:
    using Responder = std::function<Bytes(const Bytes& request)>;

    FakeSerial() = default;
    virtual ~FakeSerial() = default;
    FakeSerial(const FakeSerial&) = delete;
    FakeSerial& operator=(const FakeSerial&) = delete;

    // scripting
    void QueueReply(const Bytes& bytes);
    void QueueNothing();
    void QueueError(int code = -1);
    void QueueSendFailure(int result = 0);
    void SetResponder(Responder responder);
    size_t PendingAnswers() const { return answers.size(); }

    // what the driver did
    const std::vector<Bytes>& Sent() const { return sent; }
    int send_calls = 0; // including failed ones
    int recv_calls = 0; // RecvData and RecvDataByLength
    int clear_calls = 0;
    int select_calls = 0;
    std::string last_device;
    int last_send_timeout = 0;
    int last_recv_timeout = 0;
    int last_recv_length = 0; // length the driver asked for

    // link parameters, as table indexes; set a switch to make the call fail
    int stop_bits = 0;
    int parity = 0;
    int baud_rate = 0;
    int data_bits = 0;
    int set_calls = 0;
    int get_calls = 0;
    bool fail_set = false;
    bool fail_get = false;
    std::string comm_text = "fake";

    int SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                      int data_bits) override;
    int GetCommParams(char* text, int text_size, int* stop_bits, int* parity, int* baud_rate,
                      int* data_bits) override;
    int SendData(const unsigned char* bytes, int& length, int timeout) override;
    int RecvData(unsigned char* buffer, int& count, int timeout) override;
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override;
    int ClearBuffer() override;
    int SelectDevice(const char* device_name) override;

private:
    struct Answer {
        enum Kind { kBytes, kNothing, kError, kSendFailure } kind;
        Bytes bytes;
        int code;
    };

    // receives: the next answer that is not a send failure
    bool TakeReceiveAnswer(Answer& answer);

    std::deque<Answer> answers;
    std::vector<Bytes> sent;
    Responder responder;
    Bytes partial; // rest of a reply RecvData is handing out
};

} // namespace fieldlink_test
