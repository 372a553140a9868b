/*
 * Plays the far end of a serial line from a script, so that driver code can be run without
 * hardware. Scripted answers wait in one queue in the order they were added: a send consumes only
 * a send failure at its front, a receive only the other kinds. A successful send is recorded and,
 * if a responder is set, its reply joins the end of the queue for a later receive. Calls are
 * counted on entry, before they can fail.
 */
#include "tests/support/fake_serial.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fieldlink_test {

// The low bit is read before the shift, as it decides whether the polynomial is applied. A frame
// of the single byte 0x00 gives 0x40BF, to which WithCrc appends BF then 40; an empty frame gives
// the start value 0xFFFF.
unsigned short ModbusCrc(const Bytes& frame) {
    unsigned int crc = 0xFFFF;
    for (unsigned char byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = (crc & 1U) != 0;
            crc >>= 1;
            if (low) {
                crc ^= 0xA001U;
            }
        }
    }
    return static_cast<unsigned short>(crc);
}

Bytes WithCrc(Bytes frame) {
    const unsigned short crc = ModbusCrc(frame);
    frame.push_back(static_cast<unsigned char>(crc & 0xFF));
    frame.push_back(static_cast<unsigned char>(crc >> 8));
    return frame;
}

void FakeSerial::QueueReply(const Bytes& bytes) {
    answers.push_back(Answer{Answer::kBytes, bytes, 0});
}

void FakeSerial::QueueNothing() {
    answers.push_back(Answer{Answer::kNothing, {}, 0});
}

void FakeSerial::QueueError(int code) {
    answers.push_back(Answer{Answer::kError, {}, code});
}

void FakeSerial::QueueSendFailure(int result) {
    answers.push_back(Answer{Answer::kSendFailure, {}, result});
}

void FakeSerial::SetResponder(Responder station) {
    responder = std::move(station);
}

int FakeSerial::SetCommParams(int /*reserved*/, int stop, int par, int baud, int data) {
    ++set_calls;
    // A failing call is still counted but leaves the stored parameters as they were.
    if (fail_set) {
        return -1;
    }
    stop_bits = stop;
    parity = par;
    baud_rate = baud;
    data_bits = data;
    return 0;
}

int FakeSerial::GetCommParams(char* text, int text_size, int* stop, int* par, int* baud,
                              int* data) {
    ++get_calls;
    if (fail_get) {
        return -1;
    }
    if (text != nullptr && text_size > 0) {
        // One byte is kept for the terminating zero: with text_size 3, "fake" comes back as "fa".
        const size_t room = static_cast<size_t>(text_size) - 1;
        const size_t n = std::min(room, comm_text.size());
        std::memcpy(text, comm_text.data(), n);
        text[n] = '\0';
    }
    if (stop != nullptr) {
        *stop = stop_bits;
    }
    if (par != nullptr) {
        *par = parity;
    }
    if (baud != nullptr) {
        *baud = baud_rate;
    }
    if (data != nullptr) {
        *data = data_bits;
    }
    return 0;
}

int FakeSerial::SendData(const unsigned char* bytes, int& length, int timeout) {
    ++send_calls;
    last_send_timeout = timeout;
    // Only a failure at the front counts; one queued behind a reply waits until a receive has
    // taken that reply. The failed send is not recorded and the responder is not asked.
    if (!answers.empty() && answers.front().kind == Answer::kSendFailure) {
        const int result = answers.front().code;
        answers.pop_front();
        return result;
    }
    Bytes frame;
    if (bytes != nullptr && length > 0) {
        frame.assign(bytes, bytes + length);
    }
    sent.push_back(frame);
    if (responder) {
        Bytes reply = responder(frame);
        if (reply.empty()) {
            // An empty reply becomes an explicit "nothing", so each answered send adds one entry
            // and later receives stay in step.
            QueueNothing();
        } else {
            QueueReply(reply);
        }
    }
    return length;
}

bool FakeSerial::TakeReceiveAnswer(Answer& answer) {
    // a send failure waits for its send; until then the line is silent
    if (answers.empty() || answers.front().kind == Answer::kSendFailure) {
        // The failure stays in the queue, so a receive made too early cannot use it up.
        return false;
    }
    answer = std::move(answers.front());
    answers.pop_front();
    return true;
}

int FakeSerial::RecvData(unsigned char* buffer, int& count, int timeout) {
    ++recv_calls;
    last_recv_timeout = timeout;
    last_recv_length = count;
    // The next scripted answer is taken only when the last reply has been handed out whole, so an
    // error queued behind a long reply shows up after its final piece.
    if (partial.empty()) {
        Answer answer;
        if (!TakeReceiveAnswer(answer) || answer.kind == Answer::kNothing) {
            count = 0;
            return 0;
        }
        if (answer.kind == Answer::kError) {
            count = 0;
            return answer.code;
        }
        partial = std::move(answer.bytes);
    }
    // A zero or negative count takes nothing and loses nothing; the reply stays in partial.
    const size_t n = std::min(partial.size(), static_cast<size_t>(std::max(count, 0)));
    if (n > 0) {
        std::memcpy(buffer, partial.data(), n);
    }
    partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(n));
    // On return count holds what is still waiting, not what was delivered. A 5-byte reply read 3
    // bytes at a time returns 3 with count 2, then 2 with count 0.
    count = static_cast<int>(partial.size());
    return static_cast<int>(n);
}

int FakeSerial::RecvDataByLength(unsigned char* buffer, int& length, int timeout) {
    ++recv_calls;
    last_recv_timeout = timeout;
    last_recv_length = length;
    // What RecvData had not yet handed out is dropped, so this call starts on a new answer.
    partial.clear();
    Answer answer;
    if (!TakeReceiveAnswer(answer) || answer.kind == Answer::kNothing) {
        length = 0;
        return 0;
    }
    if (answer.kind == Answer::kError) {
        length = 0;
        return answer.code;
    }
    const size_t n = std::min(answer.bytes.size(), static_cast<size_t>(std::max(length, 0)));
    if (n > 0) {
        std::memcpy(buffer, answer.bytes.data(), n);
    }
    // Here length comes back as the number delivered, unlike the count of RecvData.
    length = static_cast<int>(n);
    return static_cast<int>(n);
}

int FakeSerial::ClearBuffer() {
    // Only the call is counted: scripted answers and a half-read reply stay in place.
    ++clear_calls;
    return 0;
}

int FakeSerial::SelectDevice(const char* device_name) {
    ++select_calls;
    last_device = device_name != nullptr ? device_name : "";
    return 0;
}

} // namespace fieldlink_test
