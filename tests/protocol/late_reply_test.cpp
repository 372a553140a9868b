// A reply that comes after its exchange failed is never taken for the answer
// to a later request, whichever kind of exchange sent either one.

#include "tests/protocol/protocol_fixture.h"
#include "tests/support/case_name.h"

namespace fieldlink_test {
namespace {

constexpr int kWordArea = 9;

// Register r of the station holds 0x1000 + r.
uint16_t Held(int register_address) {
    return static_cast<uint16_t>(0x1000 + register_address);
}

// Function 3 reads answered from the registers above, writes echoed.
Bytes Answer(const Bytes& request) {
    if (request.size() < 6) {
        return {};
    }
    if (request[1] != 0x03) {
        return WriteEcho(request);
    }
    const int start = request[2] << 8 | request[3];
    const int count = request[4] << 8 | request[5];
    Bytes reply = {request[0], 0x03, static_cast<unsigned char>(2 * count)};
    for (int r = start; r < start + count; ++r) {
        reply.push_back(static_cast<unsigned char>(Held(r) >> 8));
        reply.push_back(static_cast<unsigned char>(Held(r) & 0xFF));
    }
    return WithCrc(reply);
}

struct Step {
    enum Kind { kCollect, kScriptRead, kWrite, kBitWrite } kind;
    int address;
    bool late;  // every reply to this step arrives one receive after it was due
    int result; // of the exchange
};

struct LateCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

class LateReplyTest : public ProtocolTest, public ::testing::WithParamInterface<LateCase> {
protected:
    int Run(const Step& step) {
        switch (step.kind) {
        case Step::kCollect:
            return builder.ExecuteProtocol(ReadBlock(3, step.address, 2), *request, *reply,
                                           property, 1);
        case Step::kScriptRead: {
            OrvaDrivers::ScriptDynBlock block =
                WriteBlock(kWordArea, 6, {{step.address, 83, 0}}, 2);
            block.is_read = true;
            return Execute(block);
        }
        case Step::kWrite:
            return Execute(WriteBlock(kWordArea, 6, {{step.address, 83, 7.0}}));
        case Step::kBitWrite:
            return Execute(WriteBlock(kWordArea, 6, {{step.address, 3, 1.0}}));
        }
        return 0;
    }
};

TEST_P(LateReplyTest, EveryReadTakesItsOwnRegisters) {
    const Step* current = nullptr;
    line.SetResponder([this, &current](const Bytes& frame) {
        if (current != nullptr && current->late) {
            line.QueueNothing(); // the receive that waits for this reply times out
        }
        return Answer(frame);
    });
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(step.address);
        current = &step;
        ASSERT_EQ(Run(step), step.result);
        const bool read = step.kind == Step::kCollect || step.kind == Step::kScriptRead;
        if (read && step.result > 0) {
            EXPECT_EQ(Unread(*reply), (Bytes{0x10, static_cast<unsigned char>(step.address), 0x10,
                                             static_cast<unsigned char>(step.address + 1)}));
        }
    }
}

constexpr int kNoReply = -4;
constexpr int kReadReply = 9; // two registers
constexpr int kWriteReply = 8;

INSTANTIATE_TEST_SUITE_P(
    Sequences, LateReplyTest,
    ::testing::Values(
        LateCase{"every_collection_reply_late",
                 {{Step::kCollect, 0, true, kNoReply},
                  {Step::kCollect, 40, true, kNoReply},
                  {Step::kCollect, 80, true, kNoReply},
                  {Step::kCollect, 0, true, kNoReply}}},
        LateCase{"one_collection_reply_late",
                 {{Step::kCollect, 0, true, kNoReply},
                  {Step::kCollect, 40, false, kReadReply},
                  {Step::kCollect, 80, false, kReadReply}}},
        LateCase{"late_collection_then_write",
                 {{Step::kCollect, 0, true, kNoReply},
                  {Step::kWrite, 10, false, kWriteReply},
                  {Step::kCollect, 40, false, kReadReply}}},
        // a retry does not take the late echo of the try before it
        LateCase{"late_write_fails_on_every_try",
                 {{Step::kWrite, 10, true, kNoReply}, {Step::kCollect, 40, false, kReadReply}}},
        LateCase{"late_read_before_write",
                 {{Step::kBitWrite, 10, true, kNoReply}, {Step::kCollect, 40, false, kReadReply}}},
        LateCase{"late_script_read_fails_on_every_try",
                 {{Step::kScriptRead, 20, true, kNoReply},
                  {Step::kCollect, 40, false, kReadReply},
                  {Step::kScriptRead, 60, false, kReadReply}}}),
    fieldlink_test::CaseName());

// The discarding waits for the line to be quiet for one time-out, goes on
// while late bytes keep coming, and is done once: a good exchange after it
// listens only for its own reply.
TEST_F(LateReplyTest, DiscardsUntilTheLineIsQuiet) {
    line.QueueNothing();                         // the first read times out
    line.QueueReply(Answer({1, 3, 0, 0, 0, 2})); // its reply, late
    line.QueueReply({0x01, 0x03, 0x04});         // and a fragment of something
    line.QueueNothing();                         // quiet
    line.SetResponder(Answer);
    const OrvaDrivers::DynBlock block = ReadBlock(3, 40, 2);
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), kNoReply);
    const int receives = line.recv_calls;
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), kReadReply);
    EXPECT_EQ(line.recv_calls, receives + 4);
    EXPECT_EQ(line.last_recv_timeout, property.timeout);
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), kReadReply);
    EXPECT_EQ(line.recv_calls, receives + 5);
}

// A line that keeps talking holds a call up for four pieces at most; the
// try then goes ahead, and the next one waits for quiet again.
TEST_F(LateReplyTest, ALineThatKeepsTalkingIsLeftAfterFourPieces) {
    line.QueueNothing();
    for (int piece = 0; piece < 5; ++piece) {
        line.QueueReply({0x55, 0x55, 0x55});
    }
    line.SetResponder(Answer);
    const OrvaDrivers::DynBlock block = ReadBlock(3, 40, 2);
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), kNoReply);
    const int receives = line.recv_calls;
    // four pieces discarded, then the fifth taken for the reply
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), -5);
    EXPECT_EQ(line.recv_calls, receives + 5);
    // the reply to that request comes late and is discarded too
    EXPECT_EQ(builder.ExecuteProtocol(block, *request, *reply, property, 1), kReadReply);
    EXPECT_EQ(Unread(*reply), (Bytes{0x10, 40, 0x10, 41}));
    EXPECT_EQ(line.Sent().size(), 3u);
}

} // namespace
} // namespace fieldlink_test
