/*
 * Drives the coder's channel calls against a scripted channel and checks three things: the
 * returned count, what the channel was asked, and what the coder holds afterwards. A test queues
 * steps, gives the coder the channel's address and calls Recv or Send. One step is used up per
 * receive, and its reported length decides whether the coder asks again.
 */
#include <gtest/gtest.h>

#include <deque>

#include "coder/datacoder.h"
#include "coder_bytes.h"
#include "host/ICommunication.h"

using namespace OrvaDrivers;
using coder_test::Bytes;
using coder_test::Held;
using coder_test::Pattern;

namespace {

// A channel answering receives from a script: each step gives a result, the
// bytes delivered and the length left in the caller's variable afterwards.
class ScriptedChannel : public ICommunication {
public:
    struct Step {
        // Independent of the number of bytes below, so a step can claim a count it never delivers.
        int result;
        Bytes bytes;
        // Recv without a length treats this as the bytes still wanted: above zero it asks again
        // for that many, at zero or below it stops.
        int length_after;
    };

    virtual ~ScriptedChannel() = default;

    std::deque<Step> steps;
    std::vector<int> asked;    // length given to each receive
    std::vector<int> timeouts; // time-out given to each receive
    Bytes sent;
    int send_length = -1;
    int send_timeout = -1;
    int clear_result = 0;

    int SetCommParams(int, int, int, int, int) override { return 0; }
    int GetCommParams(char*, int, int*, int*, int*, int*) override { return 0; }
    int SendData(const unsigned char* bytes, int& length, int timeout) override {
        sent.assign(bytes, bytes + length);
        send_length = length;
        send_timeout = timeout;
        return length;
    }
    // Both receive calls share Answer, so a script works whichever of them the coder uses.
    int RecvData(unsigned char* buffer, int& count, int timeout) override {
        return Answer(buffer, count, timeout);
    }
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override {
        return Answer(buffer, length, timeout);
    }
    int ClearBuffer() override { return clear_result; }
    int SelectDevice(const char*) override { return 0; }

private:
    // The request is recorded before the script is looked at, so a receive beyond the last step
    // still shows up in asked.
    int Answer(unsigned char* buffer, int& length, int timeout) {
        asked.push_back(length);
        timeouts.push_back(timeout);
        if (steps.empty()) {
            // An exhausted script acts as silence: result 0, with length and buffer untouched.
            return 0;
        }
        // Copied because pop_front destroys the element that front refers to.
        const Step step = steps.front();
        steps.pop_front();
        for (size_t i = 0; i < step.bytes.size(); ++i) {
            // Nothing compares the size with length, so a script must not deliver more than the
            // coder made room for.
            buffer[i] = step.bytes[i];
        }
        length = step.length_after;
        return step.result;
    }
};

// from + count must not pass the end; Slice(reply, 1, 4) takes indexes 1 to 4.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(from + count));
}

TEST(CoderChannel, RecvDrainsUntilTheChannelWantsNoMore) {
    const Bytes reply = Pattern(5, 0x30);
    ScriptedChannel channel;
    channel.steps = {{1, Slice(reply, 0, 1), 4}, {4, Slice(reply, 1, 4), 0}};
    DataCoder coder(&channel);
    coder.ReadyEncode();
    coder << static_cast<unsigned int>(0xDEADBEEF); // an earlier frame is dropped

    EXPECT_EQ(coder.Recv(300), 5);
    // The first receive asks for a single byte; the 4 it leaves in length becomes the second
    // request. The results add up to 1 + 4 = 5.
    EXPECT_EQ(channel.asked, std::vector<int>({1, 4}));
    // Only the first receive waits for the caller's time-out; the follow-up uses 0.
    EXPECT_EQ(channel.timeouts, std::vector<int>({300, 0}));
    EXPECT_EQ(Held(coder), reply);
    EXPECT_EQ(coder.GetDataSize(), 5);
}

TEST(CoderChannel, RecvStopsOnSilenceOrANegativeLength) {
    const struct {
        const char* what;
        // Silence adds nothing to the first 2 bytes, while the negative length still counts its
        // own byte, 2 + 1 = 3.
        ScriptedChannel::Step second;
        int expected;
    } cases[] = {
        {"silence", {0, {}, 3}, 2},
        {"negative length left", {1, {0x77}, -1}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedChannel channel;
        // The third step is bait: a Recv that failed to stop would take 9 more bytes and make a
        // third request.
        channel.steps = {{2, {0x01, 0x02}, 3}, c.second, {9, Pattern(9), 0}};
        DataCoder coder(&channel);
        EXPECT_EQ(coder.Recv(50), c.expected);
        EXPECT_EQ(channel.asked.size(), 2U);
        EXPECT_EQ(coder.GetDataSize(), c.expected);
    }
}

TEST(CoderChannel, RecvPassesAnErrorOnAndKeepsWhatArrived) {
    ScriptedChannel channel;
    channel.steps = {{2, {0x01, 0x02}, 3}, {-7, {}, 3}};
    DataCoder coder(&channel);
    // The error replaces the running total of 2, yet the two bytes stay held.
    EXPECT_EQ(coder.Recv(50), -7);
    EXPECT_EQ(Held(coder), Bytes({0x01, 0x02}));
}

TEST(CoderChannel, RecvGrowsForALongReply) {
    const Bytes reply = Pattern(701);
    ScriptedChannel channel;
    // 701 bytes do not fit the initial 512, so the storage must double between the two receives.
    channel.steps = {{1, Slice(reply, 0, 1), 700}, {700, Slice(reply, 1, 700), 0}};
    DataCoder coder(&channel);
    EXPECT_EQ(coder.Recv(10), 701);
    EXPECT_EQ(coder.Capacity(), 1024U);
    EXPECT_EQ(Held(coder), reply);
}

TEST(CoderChannel, RecvByLengthMakesOneCallAndKeepsTheReportedCount) {
    ScriptedChannel channel;
    channel.steps = {{3, {0x11, 0x03, 0x02}, 3}};
    DataCoder coder(&channel);
    // length goes in as the wanted count and comes back as the reported one: 7 asked, 3 received.
    int length = 7;
    EXPECT_EQ(coder.Recv(length, 25), 3);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(channel.asked, std::vector<int>({7}));
    EXPECT_EQ(channel.timeouts, std::vector<int>({25}));
    EXPECT_EQ(Held(coder), Bytes({0x11, 0x03, 0x02}));

    length = 600; // room is made before the channel writes
    // The script is used up, so nothing arrives, but 600 bytes already forced the growth from 512
    // to 1024.
    EXPECT_EQ(coder.Recv(length, 25), 0);
    EXPECT_EQ(coder.Capacity(), 1024U);
    EXPECT_EQ(coder.GetDataSize(), 0);
}

TEST(CoderChannel, ACountBeyondTheStorageEndsTheDataAtItsEnd) {
    ScriptedChannel channel;
    channel.steps = {{5000, {}, 0}};
    DataCoder coder(&channel);
    int length = 8;
    // The channel's count is returned as it came, while the held size is cut to the 512 bytes of
    // storage.
    EXPECT_EQ(coder.Recv(length, 0), 5000);
    EXPECT_EQ(coder.GetDataSize(), 512);
}

TEST(CoderChannel, SendHandsOverTheHeldFrameUnchanged) {
    ScriptedChannel channel;
    channel.clear_result = 42;
    DataCoder coder(&channel);
    coder.ReadyEncode();
    // Values are written high byte first: 3, 4 go in here, then the backward write puts 1, 2 in
    // front of them.
    coder << static_cast<unsigned short>(0x0304);
    coder << backward << static_cast<unsigned short>(0x0102);
    EXPECT_EQ(coder.Send(99), 4);
    EXPECT_EQ(channel.sent, Bytes({1, 2, 3, 4}));
    EXPECT_EQ(channel.send_timeout, 99);
    // Sending consumes nothing, so the same frame could be sent again.
    EXPECT_EQ(Held(coder), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(coder.ClearCommunicationBuffer(), 42);
}

TEST(CoderChannel, WithoutAChannelEveryChannelOperationFails) {
    // A coder built without a channel must answer each of these calls with a negative result.
    DataCoder coder;
    int length = 4;
    EXPECT_LT(coder.Send(0), 0);
    EXPECT_LT(coder.Recv(length, 0), 0);
    EXPECT_LT(coder.Recv(0), 0);
    EXPECT_LT(coder.ClearCommunicationBuffer(), 0);

    ScriptedChannel channel;
    // Attaching a channel later is enough; the call then passes on clear_result, which is 0 here.
    coder.SetCommunication(&channel);
    EXPECT_EQ(coder.ClearCommunicationBuffer(), 0);
}

} // namespace
