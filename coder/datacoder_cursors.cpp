#include "coder/datacoder.h"

namespace OrvaDrivers {

// A quarter of the storage stays free in front, for a header prepended later.
void DataCoder::ReadyEncode() {
    data_begin = data_end = read_pos = capacity / 4;
}

void DataCoder::SeekToBegin() {
    read_pos = data_begin;
}

void DataCoder::SkipData(int count) {
    if (count < 0) {
        return;
    }
    const int unread = GetDataSize();
    read_pos += static_cast<uint32_t>(count < unread ? count : unread);
}

int DataCoder::GetDataSize() {
    return static_cast<int>(data_end - read_pos);
}

int DataCoder::GetDataSize() const {
    return static_cast<int>(data_end - read_pos);
}

bool DataCoder::CheckBufferEnoughToRead(int count) {
    return GetDataSize() >= count;
}

bool DataCoder::Good() const {
    return good;
}

void DataCoder::ClearError() {
    good = true;
}

void DataCoder::BackupData() {
    backup_stack.emplace_back(static_cast<int32_t>(read_pos), static_cast<int32_t>(data_end));
}

// data_begin is not saved: a saved pair only moves the read window back.
void DataCoder::RecoverData() {
    if (backup_stack.empty()) {
        return;
    }
    const std::pair<int32_t, int32_t> saved = backup_stack.back();
    backup_stack.pop_back();
    read_pos = static_cast<uint32_t>(saved.first);
    data_end = static_cast<uint32_t>(saved.second);
}

} // namespace OrvaDrivers
