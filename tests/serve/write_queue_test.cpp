#include "tools/serve/write_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tools/serve/live_state.h"

namespace fieldlink_serve {
namespace {

using std::chrono::milliseconds;

fieldlink_tools::ChannelValue Int(int value) {
    fieldlink_tools::ChannelValue channel_value;
    channel_value.integer = value;
    return channel_value;
}

TEST(WriteQueue, TheDrainingThreadAnswersEachWrite) {
    WriteQueue queue(4);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            queue.WaitFor(milliseconds(20));
            queue.Drain([](int channel, const fieldlink_tools::ChannelValue& value) {
                return channel * 1000 + value.integer;
            });
        }
    });
    for (int channel = 0; channel < 3; ++channel) {
        WriteOutcome outcome;
        ASSERT_EQ(queue.Submit(channel, Int(7), milliseconds(5000), outcome),
                  WriteQueue::Submitted::kAnswered);
        EXPECT_EQ(outcome.rc, channel * 1000 + 7);
    }
    stop = true;
    poller.join();
}

TEST(WriteQueue, UnansweredFullAndClosedAreToldApart) {
    WriteQueue queue(2);
    WriteOutcome outcome;
    // nobody drains: the write stays queued and its sender is told so
    EXPECT_EQ(queue.Submit(1, Int(1), milliseconds(1), outcome), WriteQueue::Submitted::kTimedOut);
    WriteQueue::Submitted waiting_result = WriteQueue::Submitted::kAnswered;
    std::thread waiting(
        [&] { waiting_result = queue.Submit(2, Int(2), milliseconds(100000), outcome); });
    // closing wakes a waiting sender whether its write was queued yet or not
    queue.Close();
    waiting.join();
    EXPECT_EQ(waiting_result, WriteQueue::Submitted::kClosed);
    EXPECT_EQ(queue.Submit(3, Int(3), milliseconds(10), outcome), WriteQueue::Submitted::kClosed);
}

TEST(WriteQueue, RefusesBeyondItsCapacity) {
    WriteQueue queue(2);
    WriteOutcome outcome;
    EXPECT_EQ(queue.Submit(1, Int(1), milliseconds(0), outcome), WriteQueue::Submitted::kTimedOut);
    EXPECT_EQ(queue.Submit(2, Int(2), milliseconds(0), outcome), WriteQueue::Submitted::kTimedOut);
    EXPECT_EQ(queue.Submit(3, Int(3), milliseconds(0), outcome), WriteQueue::Submitted::kFull);
    std::vector<int> written;
    queue.Drain([&](int channel, const fieldlink_tools::ChannelValue&) {
        written.push_back(channel);
        return 0;
    });
    EXPECT_EQ(written, (std::vector<int>{1, 2})) << "oldest first, the refused one never";
}

TEST(LiveState, ClientsWaitForTheNextCycleAndLeaveWhenClosed) {
    LiveState state(Json::array({{{"channel", 0}}}), Json::object());
    int64_t seen = 0;
    std::string event;
    EXPECT_FALSE(state.WaitForCycle(seen, milliseconds(1), event)) << "nothing published yet";
    state.Publish(Json::array({{{"value", 5}}}), {{"cycle", 1}}, Json::array());
    ASSERT_TRUE(state.WaitForCycle(seen, milliseconds(1000), event));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(event.rfind("data: {\"cycle\":1,", 0), 0u) << event;
    EXPECT_EQ(event.substr(event.size() - 2), "\n\n");
    EXPECT_EQ(state.Channels()[0]["value"], 5);
    EXPECT_EQ(state.Channels()[0]["channel"], 0);
    EXPECT_FALSE(state.WaitForCycle(seen, milliseconds(1), event)) << "no second cycle yet";
    std::thread closer([&] { state.Close(); });
    EXPECT_FALSE(state.WaitForCycle(seen, milliseconds(100000), event));
    closer.join();
}

} // namespace
} // namespace fieldlink_serve
