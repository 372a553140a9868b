#include <cstring>

#include "coder/datacoder.h"
#include "coder/settings_ranges.h"

namespace OrvaDrivers {

// An order of the wrong width falls back, so fmt1234 given for words becomes fmt12. The current
// orders copy the checked defaults, which must therefore be declared before them.
DataCoder::DataCoder(ICommunication* channel, datafmt word, datafmt dword, datafmt floating)
    : default_word_order(IsWordOrder(word) ? word : fmt12),
      default_dword_order(IsFourByteOrder(dword) ? dword : fmt1234),
      default_float_order(IsFourByteOrder(floating) ? floating : fmt1234),
      word_order(default_word_order), dword_order(default_dword_order),
      float_order(default_float_order), communication(channel) {}

DataCoder::~DataCoder() = default;

// The storage only grows, in whole steps; offsets survive the move, so what is
// held and unread stays the same. A size the offsets cannot express is refused.
bool DataCoder::MakeEnoughSpace(direction side, unsigned int count) {
    if (side != direction_forward && side != direction_backward) {
        return true;
    }
    const bool front = side == direction_backward;
    if (front ? data_begin >= count : uint64_t{data_end} + count <= capacity) {
        return true;
    }
    const uint64_t wanted =
        front ? (uint64_t{capacity} + count - data_begin) : (uint64_t{data_end} + count);
    const uint64_t grown_size = (wanted + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    if (grown_size > UINT32_MAX) {
        return false;
    }
    std::vector<unsigned char> grown(static_cast<size_t>(grown_size));
    // Front growth puts all new room before the old bytes. With data_begin 10 and count 30, the
    // shift is at least 20, so data_begin ends at 30 or more.
    const uint32_t shift = front ? static_cast<uint32_t>(grown_size) - capacity : 0U;
    // Storage() picks its buffer by capacity, so the copy must come before the swap and the new
    // capacity.
    std::memcpy(grown.data() + shift, Storage(), capacity);
    heap_buffer.swap(grown);
    capacity = static_cast<uint32_t>(grown_size);
    data_begin += shift;
    data_end += shift;
    read_pos += shift;
    return true;
}

// Bytes that do not fit (or a negative count) give null and move nothing, so
// no position ever leaves the storage.
unsigned char* DataCoder::AdjustPosition(direction side, int count, bool reading) {
    if (count < 0) {
        return nullptr;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    if (side == direction_forward) {
        if (reading) {
            if (n > data_end - read_pos) {
                return nullptr;
            }
            unsigned char* place = Storage() + read_pos;
            read_pos += n;
            return place;
        }
        if (n > capacity - data_end) {
            return nullptr;
        }
        unsigned char* place = Storage() + data_end;
        data_end += n;
        // Saved positions are dropped, as recovering an older data_end would cut off the new
        // bytes.
        backup_stack.clear();
        return place;
    }
    if (side == direction_backward) {
        if (reading) {
            if (n > data_end - read_pos) {
                return nullptr;
            }
            data_end -= n;
            return Storage() + data_end;
        }
        if (n > data_begin) {
            return nullptr;
        }
        data_begin -= n;
        read_pos = data_begin;
        backup_stack.clear();
        return Storage() + data_begin;
    }
    return nullptr;
}

unsigned char* DataCoder::ReserveForWrite(direction side, int count) {
    if (count < 0 || !MakeEnoughSpace(side, static_cast<unsigned int>(count))) {
        return nullptr;
    }
    return AdjustPosition(side, count, false);
}

// A short read clears good, and a later successful read does not set it again.
unsigned char* DataCoder::TakeForRead(direction side, int count) {
    if (count < 0 || !CheckBufferEnoughToRead(count)) {
        good = false;
        return nullptr;
    }
    return AdjustPosition(side, count, true);
}

} // namespace OrvaDrivers
