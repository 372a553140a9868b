/*
 * Verifies that coding, sending and receiving frames of up to 512 bytes takes no heap memory once
 * the coders are warmed up. A fake channel supplies replies of a fixed size, and the tests compare
 * the allocation count before and after repeated exchanges. Whatever may allocate once, such as
 * the backup stack or the texts' room, has to happen before the first count is taken.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "coder/datacoder.h"
#include "host/ICommunication.h"
#include "tests/support/allocation_counter.h"

using namespace OrvaDrivers;

namespace {

// Answers every receive with the same reply of a fixed size.
class FixedReplyChannel : public ICommunication {
public:
    explicit FixedReplyChannel(int size) : reply_size(size) {}
    virtual ~FixedReplyChannel() = default;

    int SetCommParams(int, int, int, int, int) override { return 0; }
    int GetCommParams(char*, int, int*, int*, int*, int*) override { return 0; }
    int SendData(const unsigned char*, int& length, int) override { return length; }
    // hands the reply out in the pieces asked for, then says how much is left
    int RecvData(unsigned char* buffer, int& count, int) override {
        // With a 200-byte reply, asking for 150 returns 150 and sets count to 50; asking for 100
        // next returns the last 50 and sets count to 0.
        const int n = count < reply_size - handed_out ? count : reply_size - handed_out;
        for (int i = 0; i < n; ++i) {
            // The offset counts from the start of the reply, so the digit pattern runs on across
            // pieces.
            buffer[i] = static_cast<unsigned char>(0x30 + (handed_out + i) % 10);
        }
        handed_out += n;
        count = reply_size - handed_out;
        if (count == 0) {
            // Rewinds for the next exchange; without this every later receive would get nothing.
            handed_out = 0;
        }
        return n;
    }
    // Starts at the beginning of the reply on each call and leaves the position of RecvData alone.
    int RecvDataByLength(unsigned char* buffer, int& length, int) override {
        const int n = length < reply_size ? length : reply_size;
        for (int i = 0; i < n; ++i) {
            buffer[i] = static_cast<unsigned char>(0x30 + i % 10);
        }
        length = 0;
        return n;
    }
    int ClearBuffer() override { return 0; }
    int SelectDevice(const char*) override { return 0; }

private:
    int reply_size;
    int handed_out = 0;
};

// One request and reply as the protocol runs them, with a 512-byte reply.
void OneExchange(DataCoder& request, DataCoder& reply) {
    request.ReadyEncode();
    for (unsigned short i = 0; i < 100; ++i) {
        request << i;
    }
    // Backward writes go in front, so the header is built from its end: the finished frame starts
    // 01 03 00 10, followed by the 200 data bytes and EF BE.
    request << backward << format12 << static_cast<unsigned short>(0x0010);
    request << backward << static_cast<unsigned char>(0x03) << backward
            << static_cast<unsigned char>(0x01);
    request << format21 << static_cast<unsigned short>(0xBEEF);
    request.ClearCommunicationBuffer();
    request.Send(100);

    int length = 512;
    reply.Recv(length, 100);
    unsigned short crc = 0;
    // Takes the two bytes at the end of the reply, leaving 510 for the forward reads.
    reply >> backward >> format21 >> crc;
    reply.BackupData();
    unsigned int value = 0;
    float real = 0;
    reply >> value >> real;
    reply.BackupData();
    reply.SkipData(40);
    // The two recoveries undo the two backups, the later one first. Keeping them paired stops the
    // backup stack from growing with each exchange.
    reply.RecoverData();
    reply.RecoverData();
    reply.SkipData(3);
}

TEST(CoderAllocation, FramesUpTo512BytesAndCursorsNeedNoHeap) {
    FixedReplyChannel channel(512);
    DataCoder request(&channel);
    DataCoder reply(&channel);
    OneExchange(request, reply); // the backup stack takes its room once
    const long before = fieldlink_test::AllocationCount();
    for (int i = 0; i < 50; ++i) {
        OneExchange(request, reply);
    }
    EXPECT_EQ(fieldlink_test::AllocationCount(), before);
    EXPECT_EQ(request.Capacity(), 512U);
    EXPECT_EQ(reply.Capacity(), 512U);
    EXPECT_TRUE(reply.Good());
}

TEST(CoderAllocation, StringReadsUseOnlyTheTextsRoom) {
    FixedReplyChannel channel(200);
    DataCoder reply(&channel);
    std::string ascii;
    std::string unicode;
    // Room reserved before counting keeps the strings' own growth out of the result.
    ascii.reserve(2048);
    unicode.reserve(2048);
    const long before = fieldlink_test::AllocationCount();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(reply.Recv(0), 200);
        EXPECT_EQ(reply.ReadAsciiStr(100, false, ascii), 204);
        EXPECT_EQ(reply.ReadUnicodeStr(100, true, unicode), 204);
    }
    EXPECT_EQ(fieldlink_test::AllocationCount(), before);
}

} // namespace
