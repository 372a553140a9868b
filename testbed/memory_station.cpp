/*
 * Answers a Modbus request inside SendData, so the complete reply is waiting before the caller
 * asks for it. Answer filters the frame and hands it to the read or write path, which checks it
 * and builds the reply, or an exception, in one shared buffer; Finish then appends the CRC. The
 * receive methods hand that buffer out piece by piece through reply_read, and the next SendData or
 * ClearBuffer discards what is left.
 */
#include "testbed/memory_station.h"

#include <algorithm>
#include <cstring>

namespace testbed {

namespace {

// Modbus sends addresses, counts and register values high byte first, so 0x12 0x34 gives 0x1234.
uint16_t Word(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Index of the unit i places after start; both are checked non-negative first.
size_t At(int start, int i) {
    return static_cast<size_t>(start) + static_cast<size_t>(i);
}

constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;

} // namespace

// Each table starts with 65536 zeroed entries, so a 16-bit start address is a valid index by
// itself and only start plus count needs a check.
MemoryStation::MemoryStation(uint8_t id)
    : station_id(id), coils(kTableSize), discrete(kTableSize), holding(kTableSize),
      input(kTableSize) {}

int MemoryStation::SetCommParams(int, int stop, int par, int baud, int data) {
    stop_bits_index = stop;
    parity = par;
    baud_rate_index = baud;
    data_bits_index = data;
    return 0;
}

int MemoryStation::GetCommParams(char*, int, int* stop, int* par, int* baud, int* data) {
    *stop = stop_bits_index;
    *par = parity;
    *baud = baud_rate_index;
    *data = data_bits_index;
    return 0;
}

// The old reply is dropped first, so an unanswered request leaves nothing to read instead of a
// stale frame. The sent length is returned even then; the silence shows only as a receive of 0
// bytes.
int MemoryStation::SendData(const unsigned char* bytes, int& length, int) {
    reply_length = 0;
    reply_read = 0;
    Answer(bytes, length);
    return length;
}

int MemoryStation::RecvData(unsigned char* buffer, int& count, int timeout) {
    const int got = RecvDataByLength(buffer, count, timeout);
    count = 0; // nothing more to fetch
    return got;
}

// Returns at once with what is there, whatever the time-out. A 7-byte reply read with length 3 and
// then 10 gives 3 and 4 bytes, and a further call gives 0.
int MemoryStation::RecvDataByLength(unsigned char* buffer, int& length, int) {
    const int n = std::min(length, reply_length - reply_read);
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, reply.data() + reply_read, static_cast<size_t>(n));
    reply_read += n;
    return n;
}

int MemoryStation::ClearBuffer() {
    reply_length = 0;
    reply_read = 0;
    return 0;
}

int MemoryStation::SelectDevice(const char*) {
    return 0;
}

void MemoryStation::Answer(const unsigned char* request, int length) {
    // A frame too short, for another station or with a bad CRC gets no reply,
    // as on a real line.
    if (length < 4 || request[0] != station_id) {
        return;
    }
    if (ModbusCrc(request, length - 2) !=
        static_cast<uint16_t>(request[length - 2] | request[length - 1] << 8)) {
        return;
    }
    ++requests;
    const uint8_t function = request[1];
    if (function >= 1 && function <= 4) {
        if (length != 8) {
            Exception(function, kIllegalValue);
            return;
        }
        AnswerRead(request);
    } else if (function == 5 || function == 6 || function == 15 || function == 16) {
        AnswerWrite(request, length);
    } else {
        Exception(function, kIllegalFunction);
    }
}

void MemoryStation::AnswerRead(const unsigned char* request) {
    const uint8_t function = request[1];
    const int start = Word(request + 2);
    const int count = Word(request + 4);
    const bool bits = function <= 2;
    // Both limits give at most 250 data bytes, so with 3 leading bytes and the CRC a reply is at
    // most 255 bytes and fits the 512-byte buffer.
    const int limit = bits ? 2000 : 125;
    if (count < 1 || count > limit) {
        Exception(function, kIllegalValue);
        return;
    }
    // The sum is an int and cannot wrap: start 65535 with count 1 reaches 65536 and passes, while
    // count 2 is refused.
    if (start + count > kTableSize) {
        Exception(function, kIllegalAddress);
        return;
    }
    reply[0] = station_id;
    reply[1] = function;
    int at = 3;
    if (bits) {
        const std::vector<uint8_t>& table = function == 1 ? coils : discrete;
        const int bytes = (count + 7) / 8;
        // The bits are ORed in below and the buffer may still hold an earlier reply, so these
        // bytes must be cleared first. Ten coils take (10 + 7) / 8 = 2 bytes, the tenth landing in
        // bit 1 of the second.
        std::fill(reply.begin() + at, reply.begin() + at + bytes, 0);
        for (int i = 0; i < count; ++i) {
            if (table[At(start, i)] != 0) {
                reply[At(at, i / 8)] |= static_cast<unsigned char>(1u << (i % 8));
            }
        }
        at += bytes;
    } else {
        const std::vector<uint16_t>& table = function == 3 ? holding : input;
        for (int i = 0; i < count; ++i) {
            const uint16_t v = table[At(start, i)];
            reply[static_cast<size_t>(at++)] = static_cast<unsigned char>(v >> 8);
            reply[static_cast<size_t>(at++)] = static_cast<unsigned char>(v & 0xFF);
        }
    }
    reply[2] = static_cast<unsigned char>(at - 3);
    reply_length = at;
    Finish();
}

void MemoryStation::AnswerWrite(const unsigned char* request, int length) {
    const uint8_t function = request[1];
    const int start = Word(request + 2);
    if (function == 5 || function == 6) {
        if (length != 8) {
            Exception(function, kIllegalValue);
            return;
        }
        const uint16_t value = Word(request + 4);
        if (function == 5) {
            if (value != 0xFF00 && value != 0x0000) {
                Exception(function, kIllegalValue);
                return;
            }
            coils[static_cast<size_t>(start)] = value == 0xFF00 ? 1 : 0;
        } else {
            holding[static_cast<size_t>(start)] = value;
        }
    } else {
        const int count = Word(request + 4);
        const int bytes = length >= 7 ? request[6] : -1;
        const bool coils_request = function == 15;
        const int expected_bytes = coils_request ? (count + 7) / 8 : 2 * count;
        const int limit = coils_request ? 1968 : 123;
        // The 9 covers station, function, address, quantity, byte count and CRC around the data:
        // two registers need bytes 4 and length 13. All checks come before the first table write,
        // so a refused request changes nothing.
        if (count < 1 || count > limit || bytes != expected_bytes || length != 9 + bytes) {
            Exception(function, kIllegalValue);
            return;
        }
        if (start + count > kTableSize) {
            Exception(function, kIllegalAddress);
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (coils_request) {
                coils[At(start, i)] = (request[At(7, i / 8)] >> (i % 8)) & 1;
            } else {
                holding[At(start, i)] = Word(request + At(7, 2 * i));
            }
        }
    }
    // Every write reply echoes station, function, address and value/quantity.
    std::memcpy(reply.data(), request, 6);
    reply_length = 6;
    Finish();
}

void MemoryStation::Exception(uint8_t function, uint8_t code) {
    reply[0] = station_id;
    // The high bit marks a refusal: function 3 comes back as 0x83.
    reply[1] = static_cast<unsigned char>(function | 0x80);
    reply[2] = code;
    reply_length = 3;
    Finish();
}

// Needs reply_length to cover exactly the bytes before the CRC. The low byte goes out first, the
// same order Answer expects in requests.
void MemoryStation::Finish() {
    const uint16_t crc = ModbusCrc(reply.data(), reply_length);
    reply[static_cast<size_t>(reply_length++)] = static_cast<unsigned char>(crc & 0xFF);
    reply[static_cast<size_t>(reply_length++)] = static_cast<unsigned char>(crc >> 8);
}

} // namespace testbed
