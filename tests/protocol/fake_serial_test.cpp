/*
 * Tests the scripted line that the protocol tests run on, so that a failure there points at the
 * driver code and not at the fake. Answers are queued first and then used up in order by later
 * sends and receives.
 */
#include "tests/support/fake_serial.h"

#include <gtest/gtest.h>

namespace fieldlink_test {
namespace {

TEST(FakeSerialTest, CrcHelperMatchesKnownFrame) {
    EXPECT_EQ(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ModbusCrc(digits), 0x4B37);
}

TEST(FakeSerialTest, RecvDataHandsOutAReplyPieceByPiece) {
    FakeSerial line;
    line.QueueReply({1, 2, 3});
    unsigned char buffer[8] = {};
    // The count goes both ways: in, the bytes wanted; out, the bytes of the reply still left.
    // Taking 1 of 3 leaves 2, which the next call then asks for.
    int count = 1;
    EXPECT_EQ(line.RecvData(buffer, count, 100), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(line.RecvData(buffer + 1, count, 0), 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buffer[2], 3);
    count = 1;
    EXPECT_EQ(line.RecvData(buffer, count, 0), 0);
}

TEST(FakeSerialTest, SendFailureWaitsForItsSend) {
    FakeSerial line;
    line.QueueSendFailure();
    line.QueueReply({9});
    unsigned char buffer[4] = {};
    int length = 4;
    // The failure is at the head of the queue and belongs to a send, so this receive gets nothing
    // and must not reach the 9 behind it.
    EXPECT_EQ(line.RecvDataByLength(buffer, length, 0), 0);
    const unsigned char frame[] = {1, 2};
    int size = 2;
    EXPECT_EQ(line.SendData(frame, size, 0), 0);
    EXPECT_TRUE(line.Sent().empty());
    EXPECT_EQ(line.SendData(frame, size, 0), 2);
    length = 4;
    EXPECT_EQ(line.RecvDataByLength(buffer, length, 0), 1);
    // The failed send counts as a call although Sent() does not record it.
    EXPECT_EQ(line.send_calls, 2);
}

TEST(FakeSerialTest, LinkParametersAndSwitches) {
    FakeSerial line;
    EXPECT_EQ(line.SetCommParams(-1, 1, 2, 3, 4), 0);
    int stop = 0, parity = 0, baud = 0, data = 0;
    char text[128] = {};
    EXPECT_EQ(line.GetCommParams(text, 128, &stop, &parity, &baud, &data), 0);
    // Packs the four values into one number, so two swapped parameters would show: 1, 2, 3, 4
    // gives 1234.
    EXPECT_EQ(stop * 1000 + parity * 100 + baud * 10 + data, 1234);
    line.fail_set = true;
    line.fail_get = true;
    EXPECT_LT(line.SetCommParams(-1, 0, 0, 0, 0), 0);
    EXPECT_LT(line.GetCommParams(text, 128, &stop, &parity, &baud, &data), 0);
    // The refused call left the earlier value in place.
    EXPECT_EQ(line.baud_rate, 3);
    line.SelectDevice("COM7");
    EXPECT_EQ(line.last_device, "COM7");
    EXPECT_EQ(line.select_calls, 1);
}

} // namespace
} // namespace fieldlink_test
