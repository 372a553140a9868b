/*
 * Runs whole exchanges through ExecuteProtocol against a scripted line: the request goes out, the
 * reply is received and checked, and a failed try is repeated while attempts remain. A positive
 * result is the length of the reply and a negative one tells why the last try failed. The table
 * covers the results and the retries. The single tests cover where the coders are left, the order
 * of the CRC bytes, the reply delay, and requests that cannot be built and so must not touch the
 * line.
 */
#include <chrono>

#include "tests/protocol/protocol_fixture.h"
#include "tests/support/case_name.h"

namespace fieldlink_test {
namespace {

// Request 01 03 00 00 00 01 84 0A expects 7 bytes.
const Bytes kGoodReply = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};

Bytes BadCrcReply() {
    Bytes reply = kGoodReply;
    // Turns the last byte from 9B into 64. Station, function and length stay right, so only the
    // CRC check can refuse the reply.
    reply.back() ^= 0xFF;
    return reply;
}

// The bytes matter only for kReply; the other kinds leave them empty.
struct Answer {
    enum Kind { kReply, kNothing, kError, kSendFails } kind;
    Bytes bytes;
};

struct TransactionCase {
    const char* name;
    std::vector<Answer> script;
    int attempts;
    int result;
    // Failed sends are not counted here: three of them in a row make 0.
    int sends; // frames that went out
};

void PrintTo(const TransactionCase& c, std::ostream* out) {
    *out << c.name;
}

class TransactionTest : public ProtocolTest,
                        public ::testing::WithParamInterface<TransactionCase> {};

TEST_P(TransactionTest, ResultForReplyScript) {
    const TransactionCase& c = GetParam();
    // The whole script is queued before the call, in the order in which the tries will use it up.
    for (size_t i = 0; i < c.script.size(); ++i) {
        const Answer& answer = c.script[i];
        // after a failed receive the next try first waits for a quiet line
        if (i > 0 && c.script[i - 1].kind != Answer::kSendFails) {
            // Stands for that quiet. Three bad replies are thus queued as reply, nothing, reply,
            // nothing, reply. After a failed send there is no wait, since no request went out that
            // could be answered late; an extra entry there would be taken for the next answer.
            line.QueueNothing();
        }
        switch (answer.kind) {
        case Answer::kReply:
            line.QueueReply(answer.bytes);
            break;
        case Answer::kNothing:
            line.QueueNothing();
            break;
        case Answer::kError:
            line.QueueError(-1);
            break;
        case Answer::kSendFails:
            line.QueueSendFailure();
            break;
        }
    }
    const OrvaDrivers::DynBlock block = ReadBlock(3, 0, 1);
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, c.attempts), c.result);
    ASSERT_EQ(line.Sent().size(), static_cast<size_t>(c.sends));
    // A retry must repeat the request in full, so all the frames are compared and not just the
    // first.
    for (const Bytes& frame : line.Sent()) {
        EXPECT_EQ(frame, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    }
    // every attempt starts on a cleared line, and none is made beyond success
    EXPECT_EQ(line.clear_calls, line.send_calls);
    // With no attempts allowed, even a good reply that is ready must not cause a send.
    EXPECT_LE(line.send_calls, c.attempts > 0 ? c.attempts : 0);
}

// Shares its name with the enumerator, which is written Answer::kNothing outside the struct.
const Answer kNothing{Answer::kNothing, {}};

// The cases also fix the order of the checks. A wrong station with a bad CRC gives -2, so the
// address is judged before the CRC. Five bytes count as an exception only from the right station
// and with bit 7 set in the function: 01 83 02 gives -9 and code 4 gives -11, that is, -7 minus
// the code, while a bad CRC on such a reply gives -3. Silence gives -4, a short reply -5, and a
// line error -6. When a bad CRC is followed by silence, the result is -4.
INSTANTIATE_TEST_SUITE_P(
    Replies, TransactionTest,
    ::testing::Values(
        TransactionCase{"good", {{Answer::kReply, kGoodReply}}, 1, 7, 1},
        TransactionCase{"bad_crc_every_attempt",
                        {{Answer::kReply, BadCrcReply()},
                         {Answer::kReply, BadCrcReply()},
                         {Answer::kReply, BadCrcReply()}},
                        3,
                        -3,
                        3},
        TransactionCase{
            "other_station", {{Answer::kReply, WithCrc({0x02, 0x03, 0x02, 0x00, 0x2A})}}, 1, -2, 1},
        TransactionCase{"other_station_bad_crc",
                        {{Answer::kReply, {0x02, 0x03, 0x02, 0x00, 0x2A, 0x00, 0x00}}},
                        1,
                        -2,
                        1},
        TransactionCase{"other_function",
                        {{Answer::kReply, WithCrc({0x01, 0x04, 0x02, 0x00, 0x2A})}},
                        1,
                        -2,
                        1},
        TransactionCase{"exception", {{Answer::kReply, {0x01, 0x83, 0x02, 0xC0, 0xF1}}}, 1, -9, 1},
        TransactionCase{
            "exception_code_4", {{Answer::kReply, WithCrc({0x01, 0x83, 0x04})}}, 1, -11, 1},
        TransactionCase{
            "random_five_bytes", {{Answer::kReply, {0x5A, 0x11, 0x07, 0x33, 0x44}}}, 1, -2, 1},
        TransactionCase{"five_bytes_function_without_bit7",
                        {{Answer::kReply, WithCrc({0x01, 0x03, 0x02})}},
                        1,
                        -2,
                        1},
        TransactionCase{
            "five_bytes_other_station", {{Answer::kReply, WithCrc({0x07, 0x83, 0x02})}}, 1, -2, 1},
        TransactionCase{
            "exception_with_bad_crc", {{Answer::kReply, {0x01, 0x83, 0x02, 0xC0, 0xF0}}}, 1, -3, 1},
        TransactionCase{"nothing", {kNothing}, 1, -4, 1},
        TransactionCase{
            "six_bytes", {{Answer::kReply, {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39}}}, 1, -5, 1},
        TransactionCase{"receive_error", {{Answer::kError, {}}}, 1, -6, 1},
        TransactionCase{
            "send_fails",
            {{Answer::kSendFails, {}}, {Answer::kSendFails, {}}, {Answer::kSendFails, {}}},
            3,
            -6,
            0},
        TransactionCase{
            "last_attempt_decides", {{Answer::kReply, BadCrcReply()}, kNothing}, 2, -4, 2},
        TransactionCase{"retry_succeeds", {kNothing, {Answer::kReply, kGoodReply}}, 3, 7, 2},
        TransactionCase{"no_attempts", {{Answer::kReply, kGoodReply}}, 0, 0, 0}),
    fieldlink_test::CaseName());

TEST_F(TransactionTest, GoodReplyLeavesCoderOnData) {
    line.QueueReply(kGoodReply);
    EXPECT_EQ(builder.ExecuteProtocol(ReadBlock(3, 0, 1), *request, *reply, property, 1), 7);
    // Station, function and byte count have been read and the CRC is left out, so a decoder can
    // start at once on the register 0x002A.
    EXPECT_EQ(Unread(*reply), (Bytes{0x00, 0x2A}));
    EXPECT_EQ(line.last_send_timeout, property.timeout);
    EXPECT_EQ(line.last_recv_timeout, property.timeout);
    // The receive asks for exactly the expected reply: 3 header bytes, 2 data bytes and 2 CRC
    // bytes.
    EXPECT_EQ(line.last_recv_length, 7);
    // the request is still whole, ready to be sent again
    EXPECT_EQ(Unread(*request), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

TEST_F(TransactionTest, WriteReplyIsLeftOnEchoedAddress) {
    line.QueueReply(WithCrc({0x01, 0x06, 0x00, 0x01, 0x00, 0x03}));
    EXPECT_EQ(Execute(WriteBlock(9, 6, {{1, 83, 3.0}})), 8);
    // Unlike a read reply, an echo has no byte count, so the coder stands right behind the
    // function: address 1, then value 3.
    EXPECT_EQ(Unread(*reply), (Bytes{0x00, 0x01, 0x00, 0x03}));
}

TEST_F(TransactionTest, CrcHighByteFirstDevice) {
    // No Remake is needed, since the CRC order is taken from the property passed with the call.
    property.crc_format = OrvaDrivers::format12;
    const Bytes with_low_first = WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A});
    Bytes with_high_first = with_low_first;
    // Bytes 5 and 6 are the CRC, behind 3 header bytes and 2 data bytes.
    std::swap(with_high_first[5], with_high_first[6]);
    line.QueueReply(with_high_first);
    line.QueueReply(with_low_first);
    const OrvaDrivers::DynBlock block = ReadBlock(3, 0, 1);
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), 7);
    // The order that is right by default is refused here, so the check does not simply accept
    // either one.
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), -3);
}

TEST_F(TransactionTest, MissingCrcManipulatorMeansLowByteFirst) {
    // The null must be handled both when sending and when checking: the request still ends in 84
    // 0A, and a reply with its low CRC byte first is accepted.
    property.crc_format = nullptr;
    line.QueueReply(kGoodReply);
    EXPECT_EQ(builder.ExecuteProtocol(ReadBlock(3, 0, 1), *request, *reply, property, 1), 7);
    EXPECT_EQ(line.Sent().at(0), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

TEST_F(TransactionTest, ReplyDelayIsWaitedBeforeTheCheck) {
    // Microseconds: 30000 makes the 30 ms checked below.
    property.reply_delay_us = 30000.0f;
    line.QueueReply(kGoodReply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(builder.ExecuteProtocol(ReadBlock(3, 0, 1), *request, *reply, property, 1), 7);
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(TransactionTest, StationEmulatedByResponder) {
    line.SetResponder([](const Bytes& frame) {
        // answers quantity registers, each holding its own address
        const int first = frame[2] << 8 | frame[3];
        // Takes just the low byte of the quantity, which is enough for the 2 registers asked for
        // here.
        const int count = frame[5];
        Bytes answer = {frame[0], frame[1], static_cast<unsigned char>(2 * count)};
        for (int i = 0; i < count; ++i) {
            answer.push_back(static_cast<unsigned char>((first + i) >> 8));
            answer.push_back(static_cast<unsigned char>(first + i));
        }
        return WithCrc(answer);
    });
    EXPECT_EQ(builder.ExecuteProtocol(ReadBlock(3, 0x0102, 2), *request, *reply, property, 1), 9);
    // Registers 0x0102 and 0x0103 hold their own addresses. The two bytes of the start address
    // differ, so a swap in the request would show in the data.
    EXPECT_EQ(Unread(*reply), (Bytes{0x01, 0x02, 0x01, 0x03}));
}

// A stale request must never go out again when no new one could be built.
TEST_F(TransactionTest, NothingToSendTouchesNoLine) {
    line.QueueReply(kGoodReply);
    // This good exchange leaves a complete frame in the request coder, the stale one that must not
    // go out below.
    ASSERT_EQ(builder.ExecuteProtocol(ReadBlock(3, 0, 1), *request, *reply, property, 1), 7);
    const int clears = line.clear_calls;

    // Read code 255 yields no frame, and the call reports that as -1, apart from the codes for a
    // failed exchange.
    EXPECT_EQ(builder.ExecuteProtocol(ReadBlock(255, 0, 1), *request, *reply, property, 1), -1);
    OrvaDrivers::ScriptDynBlock script_read = WriteBlock(9, 6, {{0, 83, 1.0}});
    script_read.is_read = true;
    script_read.read_code = 255;
    EXPECT_EQ(Execute(script_read), -1);
    EXPECT_EQ(Execute(WriteBlock(9, 255, {{0, 83, 1.0}})), -1);
    // a read before the write from an unreadable area refuses the same way
    OrvaDrivers::ScriptDynBlock bit_write = WriteBlock(9, 6, {{0, 3, 1.0}});
    bit_write.read_code = 255;
    // The value is a single bit of a register, so the rest of the register has to be read before
    // it can be written back; if that read cannot be built, the write must not go out either.
    EXPECT_EQ(Execute(bit_write), -1);

    // The one frame is that of the good exchange above.
    EXPECT_EQ(line.Sent().size(), 1u);
    // An unchanged count shows that the refusal comes even before the line is cleared.
    EXPECT_EQ(line.clear_calls, clears);
}

} // namespace
} // namespace fieldlink_test
