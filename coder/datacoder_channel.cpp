#include "coder/datacoder.h"
#include "host/ICommunication.h"

namespace OrvaDrivers {

namespace {
// what a channel operation answers when no channel was ever set
constexpr int kNoChannel = -1;
} // namespace

void DataCoder::SetCommunication(ICommunication* channel) {
    communication = channel;
}

int DataCoder::Send(int timeout) {
    if (communication == nullptr) {
        return kNoChannel;
    }
    int length = HeldSize();
    return communication->SendData(Storage() + data_begin, length, timeout);
}

int DataCoder::Recv(int& length, int timeout) {
    if (communication == nullptr) {
        return kNoChannel;
    }
    MovePositionsToStart();
    // the storage only ever grows, so a length it holds needs no call
    if (length > 0 && static_cast<unsigned int>(length) > capacity) {
        MakeEnoughSpace(direction_forward, static_cast<unsigned int>(length));
    }
    const int received = communication->RecvDataByLength(Storage(), length, timeout);
    if (received > 0) {
        // a channel reporting more than the storage holds cannot move the end out of it
        data_end = static_cast<unsigned int>(received) < capacity
                       ? data_begin + static_cast<uint32_t>(received)
                       : capacity;
    }
    return received;
}

// Drains the channel: it answers how many more bytes it wants fetched in the
// length it is given; after the first bytes the wait is over.
int DataCoder::Recv(int timeout) {
    if (communication == nullptr) {
        return kNoChannel;
    }
    MovePositionsToStart();
    int total = 0;
    int wanted = 1;
    for (;;) {
        if (!MakeEnoughSpace(direction_forward, static_cast<unsigned int>(wanted))) {
            return total;
        }
        const int received = communication->RecvData(Storage() + data_end, wanted, timeout);
        if (received < 0) {
            return received;
        }
        if (received == 0) {
            read_pos = data_begin;
            return total;
        }
        const uint32_t room = capacity - data_end;
        const uint32_t taken =
            static_cast<uint32_t>(received) < room ? static_cast<uint32_t>(received) : room;
        total += static_cast<int>(taken);
        data_end = data_begin + static_cast<uint32_t>(total);
        timeout = 0;
        if (wanted <= 0) {
            read_pos = data_begin;
            return total;
        }
    }
}

int DataCoder::ClearCommunicationBuffer() {
    if (communication == nullptr) {
        return kNoChannel;
    }
    return communication->ClearBuffer();
}

int DataCoder::GetOutputBuffer(unsigned char*& bytes) {
    const int held = HeldSize();
    bytes = held > 0 ? Storage() + data_begin : nullptr;
    return held;
}

unsigned int DataCoder::GetInputBuffer(unsigned char*& bytes, unsigned int size) {
    MovePositionsToStart();
    MakeEnoughSpace(direction_forward, size);
    bytes = Storage();
    return capacity;
}

} // namespace OrvaDrivers
