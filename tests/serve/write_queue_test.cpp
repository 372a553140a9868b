#include "tools/serve/write_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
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

using State = WriteStatus::State;

// Nobody waits for a write: it is queued with an id at once, and the thread
// that drains the queue ends it with the driver's answer (of the device it
// was queued for), which the listener hears and its id tells later.
TEST(WriteQueue, QueuedAtOnceAndEndedByTheDrainingThread) {
    WriteQueue queue(4, 4);
    std::mutex heard_mutex;
    std::vector<WriteStatus> heard;
    queue.set_listener([&](const WriteStatus& status) {
        std::lock_guard<std::mutex> lock(heard_mutex);
        heard.push_back(status);
    });
    std::vector<int64_t> ids;
    for (int channel = 0; channel < 3; ++channel) {
        WriteStatus status;
        ASSERT_EQ(queue.Submit("a", channel, Int(7), status, channel % 2),
                  WriteQueue::Queued::kQueued);
        EXPECT_EQ(status.state, State::kQueued);
        ids.push_back(status.id);
    }
    EXPECT_NE(ids[0], ids[1]);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            queue.WaitFor(milliseconds(20));
            queue.Drain([](const WriteStatus& write, const fieldlink_tools::ChannelValue& value) {
                return write.device * 100000 + write.channel * 1000 + value.integer;
            });
        }
    });
    for (int channel = 0; channel < 3; ++channel) {
        WriteStatus status;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(queue.Find(ids[static_cast<size_t>(channel)], status) &&
                 status.state == State::kDone) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_EQ(status.state, State::kDone);
        EXPECT_EQ(status.rc, channel % 2 * 100000 + channel * 1000 + 7);
        EXPECT_EQ(status.channel, channel);
        EXPECT_EQ(status.device, channel % 2);
    }
    stop = true;
    poller.join();
    std::lock_guard<std::mutex> lock(heard_mutex);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].id, ids[2]);
    EXPECT_EQ(heard[2].rc, 2007);
}

// A write can be called back while it waits, never once it is taken to be
// sent; the one called back never reaches the driver.
TEST(WriteQueue, CancelledUntilTakenToBeSent) {
    WriteQueue queue(4, 4);
    WriteStatus first;
    WriteStatus second;
    ASSERT_EQ(queue.Submit("a", 1, Int(1), first), WriteQueue::Queued::kQueued);
    ASSERT_EQ(queue.Submit("a", 2, Int(2), second), WriteQueue::Queued::kQueued);
    WriteStatus status;
    EXPECT_EQ(queue.Cancel(second.id, status), WriteQueue::Cancelled::kCancelled);
    EXPECT_EQ(status.state, State::kCancelled);
    EXPECT_EQ(queue.Cancel(second.id, status), WriteQueue::Cancelled::kTooLate);
    EXPECT_EQ(queue.Cancel(999, status), WriteQueue::Cancelled::kUnknown);
    std::vector<int> written;
    queue.Drain([&](const WriteStatus& write, const fieldlink_tools::ChannelValue&) {
        // while the driver has it, it is being sent and cannot be called back
        WriteStatus sending;
        EXPECT_TRUE(queue.Find(first.id, sending));
        EXPECT_EQ(sending.state, State::kSending);
        EXPECT_EQ(queue.Cancel(first.id, sending), WriteQueue::Cancelled::kTooLate);
        written.push_back(write.channel);
        return 0;
    });
    EXPECT_EQ(written, std::vector<int>{1});
    ASSERT_TRUE(queue.Find(second.id, status));
    EXPECT_EQ(status.state, State::kCancelled);
}

// One client's writes are bounded by its own share; a full queue, closing
// and forgetting old writes are told apart.
TEST(WriteQueue, BoundedPerClientAndInAll) {
    WriteQueue queue(3, 2, 2);
    WriteStatus status;
    std::vector<int64_t> ids;
    for (const char* client : {"a", "a", "b"}) {
        ASSERT_EQ(queue.Submit(client, 0, Int(0), status), WriteQueue::Queued::kQueued);
        ids.push_back(status.id);
    }
    EXPECT_EQ(queue.Submit("a", 0, Int(0), status), WriteQueue::Queued::kClientFull);
    EXPECT_EQ(queue.Submit("c", 0, Int(0), status), WriteQueue::Queued::kFull);
    queue.Drain([](const WriteStatus&, const fieldlink_tools::ChannelValue&) { return 0; });
    // sent writes no longer count against their client
    EXPECT_EQ(queue.Submit("a", 0, Int(0), status), WriteQueue::Queued::kQueued);
    EXPECT_FALSE(queue.Find(ids[0], status)) << "only the last 2 ended writes are kept";
    EXPECT_TRUE(queue.Find(ids[2], status));
    const int64_t waiting = status.id + 1;
    queue.Close();
    ASSERT_TRUE(queue.Find(waiting, status));
    EXPECT_EQ(status.state, State::kDropped);
    EXPECT_EQ(queue.Submit("a", 0, Int(0), status), WriteQueue::Queued::kClosed);
}

// The bell that one thread waits on for the cycles of several devices rings
// with each publication while a page listens, and at the close.
TEST(LiveState, ClientsWaitForTheNextCycleAndLeaveWhenClosed) {
    LiveState state(Json::array({{{"channel", 0}}}), Json::object(), {"pump", "a/pump.json", 5});
    PublishBell bell;
    state.set_bell(&bell);
    uint64_t rung = 0;
    int64_t seen = 0;
    std::string event;
    EXPECT_FALSE(state.WaitForCycle(seen, milliseconds(1), event)) << "nothing published yet";
    EXPECT_FALSE(bell.Wait(rung, milliseconds(1)));
    state.Publish(Json::array({{{"value", 4}}}), {{"cycle", 1}}, Json::array());
    EXPECT_FALSE(bell.Wait(rung, milliseconds(1))) << "no page listens";
    state.set_listeners(1);
    state.Publish(Json::array({{{"value", 5}}}), {{"cycle", 2}}, Json::array());
    EXPECT_TRUE(bell.Wait(rung, milliseconds(1000)));
    ASSERT_TRUE(state.WaitForCycle(seen, milliseconds(1000), event));
    EXPECT_EQ(seen, 2);
    // both cycles' events, the second last
    EXPECT_NE(event.rfind("\n\ndata: {\"device\":\"pump\",\"cycle\":2,"), std::string::npos)
        << event;
    const Json summary = state.Summary();
    EXPECT_EQ(summary["station"], 5);
    EXPECT_EQ(summary["channels"], Json::parse(R"({"fresh":0,"stale":0,"failed":0,"never":1})"));
    EXPECT_EQ(event.substr(event.size() - 2), "\n\n");
    EXPECT_EQ(state.Channels()[0]["value"], 5);
    EXPECT_EQ(state.Channels()[0]["channel"], 0);
    EXPECT_FALSE(state.WaitForCycle(seen, milliseconds(1), event)) << "no second cycle yet";
    std::thread closer([&] { state.Close(); });
    EXPECT_FALSE(state.WaitForCycle(seen, milliseconds(100000), event));
    closer.join();
    EXPECT_TRUE(bell.Wait(rung, milliseconds(100000)));
}

} // namespace
} // namespace fieldlink_serve
