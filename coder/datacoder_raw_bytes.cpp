#include <cstring>

#include "coder/datacoder.h"
#include "records/modbus.h"

namespace OrvaDrivers {

int DataCoder::Write(const unsigned char* bytes, int count) {
    const ValueSettings noted = TakeSettings();
    unsigned char* place = ReserveForWrite(noted.side, count);
    if (place == nullptr) {
        return 0;
    }
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count > 0) {
        std::memcpy(place, bytes, static_cast<size_t>(count));
    }
    return count;
}

void DataCoder::LoadFrame(const unsigned char* bytes, int count) {
    data_begin = data_end = read_pos = capacity / 4;
    good = true;
    // a frame that needs growth, or a pending backward write, takes the
    // ordinary road
    if (count < 0 || static_cast<unsigned int>(count) > capacity - data_end ||
        cur_direction != direction_forward) {
        Write(bytes, count);
        return;
    }
    RestoreDefaults();
    backup_stack.clear();
    if (count == modbus::kReadRequestBytes) {
        // every poll's request: a copy of known length, made without a call
        std::memcpy(Storage() + data_end, bytes, modbus::kReadRequestBytes);
    } else if (count > 0) { // an empty frame may come without bytes
        std::memcpy(Storage() + data_end, bytes, static_cast<size_t>(count));
    }
    data_end += static_cast<uint32_t>(count);
}

int DataCoder::Read(unsigned char* target, int count) {
    const ValueSettings noted = TakeSettings();
    const unsigned char* place = TakeForRead(noted.side, count);
    if (place == nullptr) {
        return 0;
    }
    if (count > 0) {
        std::memcpy(target, place, static_cast<size_t>(count));
    }
    return count;
}

DataCoder& DataCoder::operator<<(char value) {
    unsigned char byte = 0;
    std::memcpy(&byte, &value, 1);
    Write(&byte, 1);
    return *this;
}

DataCoder& DataCoder::operator<<(unsigned char value) {
    char byte = 0;
    std::memcpy(&byte, &value, 1);
    return *this << byte;
}

DataCoder& DataCoder::operator<<(const std::vector<char>& bytes) {
    Write(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return *this;
}

DataCoder& DataCoder::operator<<(const std::vector<unsigned char>& bytes) {
    Write(bytes.data(), static_cast<int>(bytes.size()));
    return *this;
}

DataCoder& DataCoder::operator>>(char& value) {
    unsigned char byte = 0;
    // Unlike the int read, a failed byte read overwrites the target with 0; good tells this from a
    // stored zero.
    if (Read(&byte, 1) != 1) {
        value = 0;
        return *this;
    }
    std::memcpy(&value, &byte, 1);
    return *this;
}

DataCoder& DataCoder::operator>>(unsigned char& value) {
    char byte = 0;
    *this >> byte;
    std::memcpy(&value, &byte, 1);
    return *this;
}

// Fills exactly the elements the vector already holds, or leaves it alone.
DataCoder& DataCoder::operator>>(std::vector<char>& bytes) {
    Read(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return *this;
}

DataCoder& DataCoder::operator>>(std::vector<unsigned char>& bytes) {
    Read(bytes.data(), static_cast<int>(bytes.size()));
    return *this;
}

// A missing manipulator (an order without one) changes nothing.
DataCoder& DataCoder::operator<<(Manipulator manipulator) {
    if (manipulator != nullptr) {
        manipulator(*this);
    }
    return *this;
}

// Does the same as the << form, so a setting made through either operator applies to the next
// value, written or read.
DataCoder& DataCoder::operator>>(Manipulator manipulator) {
    if (manipulator != nullptr) {
        manipulator(*this);
    }
    return *this;
}

} // namespace OrvaDrivers
