#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "coder/charset_conversions.h"
#include "coder/datafmt.h"

class ICommunication;

namespace OrvaDrivers {

// The byte buffer every frame passes through: appends after the held data,
// prepends before it, reads from a cursor at the front or takes bytes off the
// end, and codes values in per-value byte orders. A quarter of the storage is
// kept free in front by ReadyEncode so that a header can be prepended.
class DataCoder {
public:
    static constexpr unsigned int kInlineSize = 512;
    static constexpr unsigned int kGrowthStep = 1024;

    explicit DataCoder(ICommunication* communication = nullptr, datafmt word_order = fmt12,
                       datafmt dword_order = fmt1234, datafmt float_order = fmt1234);
    virtual ~DataCoder();
    DataCoder(const DataCoder&) = delete;
    DataCoder& operator=(const DataCoder&) = delete;

    virtual DataCoder& operator>>(char& value);
    virtual DataCoder& operator>>(unsigned char& value);
    virtual DataCoder& operator>>(std::vector<char>& bytes);
    virtual DataCoder& operator>>(std::vector<unsigned char>& bytes);
    virtual DataCoder& operator>>(short& value);
    virtual DataCoder& operator>>(unsigned short& value);
    virtual DataCoder& operator>>(int& value);
    virtual DataCoder& operator>>(unsigned int& value);
    virtual DataCoder& operator>>(float& value);
    virtual DataCoder& operator>>(long long& value);
    virtual DataCoder& operator>>(unsigned long long& value);
    virtual DataCoder& operator>>(double& value);
    virtual DataCoder& operator>>(Manipulator manipulator);

    virtual DataCoder& operator<<(char value);
    virtual DataCoder& operator<<(unsigned char value);
    virtual DataCoder& operator<<(const std::vector<char>& bytes);
    virtual DataCoder& operator<<(const std::vector<unsigned char>& bytes);
    virtual DataCoder& operator<<(short value);
    virtual DataCoder& operator<<(unsigned short value);
    virtual DataCoder& operator<<(int value);
    virtual DataCoder& operator<<(unsigned int value);
    virtual DataCoder& operator<<(float value);
    virtual DataCoder& operator<<(long long value);
    virtual DataCoder& operator<<(unsigned long long value);
    virtual DataCoder& operator<<(double value);
    virtual DataCoder& operator<<(Manipulator manipulator);

    virtual int Write(const unsigned char* bytes, int count);
    virtual int Read(unsigned char* target, int count);

    // Code at a caller-supplied place in the current order; result: bytes coded.
    virtual void Encode(unsigned char* place, char value);
    virtual void Encode(unsigned char* place, unsigned char value);
    virtual int Encode(unsigned char* place, unsigned short value);
    virtual int Encode(unsigned char* place, unsigned int value);
    virtual int Encode(unsigned char* place, short value);
    virtual int Encode(unsigned char* place, int value);
    virtual int Encode(unsigned char* place, float value);
    virtual void Decode(const unsigned char* place, unsigned char& value);
    virtual void Decode(const unsigned char* place, char& value);
    virtual int Decode(const unsigned char* place, unsigned short& value);
    virtual int Decode(const unsigned char* place, unsigned int& value);
    virtual int Decode(const unsigned char* place, short& value);
    virtual int Decode(const unsigned char* place, int& value);
    virtual int Decode(const unsigned char* place, float& value);

    virtual void SetCommunication(ICommunication* communication);
    virtual int Send(int timeout);
    virtual int Recv(int& length, int timeout);
    virtual int Recv(int timeout);
    virtual int ClearCommunicationBuffer();
    virtual int GetOutputBuffer(unsigned char*& bytes);
    virtual unsigned int GetInputBuffer(unsigned char*& bytes, unsigned int size);
    virtual int GetDataSize();
    virtual int GetDataSize() const;
    virtual bool Good() const;
    virtual void ClearError();
    virtual void ReadyEncode();
    virtual void SkipData(int count);
    virtual void BackupData();
    virtual void RecoverData();
    virtual void SeekToBegin();

    virtual unsigned char ToBCD(unsigned char value) const;
    virtual unsigned short ToBCD(unsigned short value) const;
    virtual unsigned int ToBCD(unsigned int value) const;
    virtual unsigned long long ToBCD(unsigned long long value) const;
    virtual unsigned short FromBCD(unsigned short value) const;
    virtual unsigned int FromBCD(unsigned int value) const;
    // Rounds half away from zero; saturates, and NaN gives 0.
    virtual int ToInt(const double& value) const;
    virtual int ConvertCode(const char* from_charset, const char* to_charset, char* input,
                            int input_length, char* output, int& output_room) const;
    virtual int ReadUnicodeStr(int count, bool in_order, std::string& text);
    virtual int WriteUnicodeStr(const std::string& text, int count, bool in_order);
    virtual int ReadAsciiStr(int count, bool in_order, std::string& text);
    virtual int WriteAsciiStr(const std::string& text, int count, bool in_order);

    virtual bool CheckBufferEnoughToRead(int count);
    virtual bool MakeEnoughSpace(direction side, unsigned int count);
    virtual unsigned char* AdjustPosition(direction side, int count, bool reading);

    // Not part of the operations above: for tests and the manipulators. A
    // setting outside its range falls back to the coder's default, so the
    // coding tables are only ever indexed inside their bounds.
    unsigned int Capacity() const { return capacity; }
    void SetWordOrder(datafmt order);
    void SetDwordOrder(datafmt order);
    void SetFloatOrder(datafmt order);
    void SetDirection(direction side);
    // Opens the conversion from a device string encoding (0 GB18030, other
    // UTF-16 in the order the flag gives) to the host's text ahead of its
    // first use, so that no polling call opens one. Other conversions open
    // on their first use.
    void PrepareStringReads(int string_encoding, bool in_order);
    // Starts a new frame holding exactly `count` bytes: what ReadyEncode,
    // ClearError and Write do, without a call per step, for a frame made
    // earlier and sent again.
    void LoadFrame(const unsigned char* bytes, int count);
    // The held bytes and, from held + held_size - unread on, the unread ones.
    const unsigned char* Held(int& held_size, int& unread) const {
        held_size = HeldSize();
        unread = static_cast<int>(data_end - read_pos);
        return held_size > 0 ? Storage() + data_begin : nullptr;
    }
    // Leaves unread what lies between the first `front` and the last `back`
    // unread bytes, and the coder good: what SkipData(front), a backward
    // read of `back` bytes and ClearError do when that many are unread.
    void NarrowUnread(int front, int back) {
        const int unread = static_cast<int>(data_end - read_pos);
        if (front < 0 || back < 0 || front + back > unread) {
            SkipData(front);
            AdjustPosition(direction_backward, back, true);
            ClearError();
            return;
        }
        read_pos += static_cast<uint32_t>(front);
        data_end -= static_cast<uint32_t>(back);
        good = true;
    }

private:
    // the settings in force for one coded value, noted before the defaults
    // come back
    struct ValueSettings {
        datafmt word_order;
        datafmt dword_order;
        datafmt float_order;
        direction side;
    };

    // inline: every frame passes through these
    unsigned char* Storage() {
        return capacity == kInlineSize ? inline_buffer : heap_buffer.data();
    }
    const unsigned char* Storage() const {
        return capacity == kInlineSize ? inline_buffer : heap_buffer.data();
    }
    // inline: every coded value passes through these
    void RestoreDefaults() {
        word_order = default_word_order;
        dword_order = default_dword_order;
        float_order = default_float_order;
        cur_direction = default_direction;
    }
    ValueSettings TakeSettings() {
        const ValueSettings noted = {word_order, dword_order, float_order, cur_direction};
        RestoreDefaults();
        return noted;
    }
    // place for count new bytes on the given side, or null when they do not fit
    unsigned char* ReserveForWrite(direction side, int count);
    // place of count held bytes taken on the given side; null (and good
    // false) when fewer are unread
    unsigned char* TakeForRead(direction side, int count);
    int HeldSize() const {
        return data_end > data_begin ? static_cast<int>(data_end - data_begin) : 0;
    }
    void MovePositionsToStart() { data_begin = data_end = read_pos = 0; }
    int ReadString(int count, bool in_order, bool unicode, std::string& text);
    int WriteString(const std::string& text, int count, const char* to_charset, bool swap_pairs);

    datafmt default_word_order;
    datafmt default_dword_order;
    datafmt default_float_order;
    direction default_direction = direction_forward;
    datafmt word_order;
    datafmt dword_order;
    datafmt float_order;
    direction cur_direction = direction_forward;
    bool good = true;
    // positions are kept as offsets from the start of the storage in use, so
    // that growing never changes what is held
    uint32_t data_begin = 0;
    uint32_t data_end = 0;
    uint32_t read_pos = 0;
    std::vector<unsigned char> heap_buffer;
    unsigned int capacity = kInlineSize;
    ICommunication* communication = nullptr;
    std::vector<std::pair<int32_t, int32_t>> backup_stack;
    unsigned char inline_buffer[kInlineSize] = {};
    // kept open for the coder's life; a conversion changes no state that a
    // caller of the const operations could see
    mutable CharsetConversions conversions;
};

} // namespace OrvaDrivers
