// The page's events carry only what changed: a client that starts from a
// full event and applies the changes after it, as the page does, ends with
// every channel as the polling thread left it, whenever it looks and
// whether or not each cycle had a listener.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tools/serve/live_state.h"

namespace fieldlink_serve {
namespace {

using std::chrono::milliseconds;

// The page's reading of a stream: what each channel shows.
struct PageCopy {
    Json live = Json::array();

    void Apply(const std::string& text) {
        for (size_t at = 0; (at = text.find("data: ", at)) != std::string::npos;) {
            const size_t end = text.find("\n\n", at);
            const Json update = Json::parse(text.substr(at + 6, end - at - 6));
            if (update["live"].is_array()) {
                live = update["live"];
            } else {
                for (const auto& [key, entry] : update["live"].items()) {
                    live[static_cast<size_t>(std::stoi(key))] = entry;
                }
                for (const auto& run : update["read"]) {
                    for (int i = run[0].get<int>(); i <= run[1].get<int>(); ++i) {
                        live[static_cast<size_t>(i)]["age_ms"] = update["read_age_ms"];
                    }
                }
            }
            at = end;
        }
    }
};

LiveChannel Number(int value, const char* state) {
    LiveChannel channel;
    channel.value.type = DT_INT;
    channel.value.integer = value;
    channel.value.stores = 1;
    channel.state = state;
    channel.age_ms = 0;
    return channel;
}

TEST(LiveEvents, ChangesAfterAFullEventAddUpToTheLastCycle) {
    constexpr int kChannels = 12;
    LiveState state(Json::array(), Json::object());
    std::vector<LiveChannel> channels(kChannels);
    std::vector<char> read(kChannels, 0);
    std::mt19937 random(24);
    const char* states[] = {"fresh", "stale", "failed"};
    PageCopy page;
    int64_t seen = 0;
    bool joined = false;
    for (int cycle = 1; cycle <= 400; ++cycle) {
        // a page comes and goes; while none listens no event is written
        state.set_listeners(random() % 4 == 0 ? 0 : 1);
        std::vector<int> changed;
        for (int i = 0; i < kChannels; ++i) {
            LiveChannel& channel = channels[static_cast<size_t>(i)];
            read[static_cast<size_t>(i)] = random() % 3 != 0;
            channel.age_ms = read[static_cast<size_t>(i)] ? 3 : channel.age_ms + 40;
            if (random() % 4 == 0) {
                const int value = static_cast<int>(random() % 3);
                LiveChannel next = Number(value, states[random() % 3]);
                next.age_ms = channel.age_ms;
                channel = next;
                changed.push_back(i);
            }
        }
        LiveStats stats;
        stats.cycle = cycle;
        std::string event;
        if (state.listening()) {
            const Json frames = Json::array();
            event = ChangesEventText("", cycle, stats, channels, {changed, read, 3, frames});
        }
        state.Publish(channels, changed, stats, std::move(event));
        if (!joined && cycle == 5) {
            page.Apply(state.FullEvent()); // as a new stream starts
            seen = state.cycle();
            joined = true;
        }
        // the page looks while its stream is open
        if (joined && state.listening() && random() % 5 == 0) {
            std::string text;
            ASSERT_TRUE(state.WaitForCycle(seen, milliseconds(1000), text));
            page.Apply(text);
            ASSERT_EQ(page.live.size(), static_cast<size_t>(kChannels));
            for (size_t i = 0; i < kChannels; ++i) {
                SCOPED_TRACE(testing::Message() << "cycle " << cycle << " channel " << i);
                const Json want = LiveEntryJson(channels[i]);
                EXPECT_EQ(page.live[i]["value"], want["value"]);
                EXPECT_EQ(page.live[i]["state"], want["state"]);
                EXPECT_EQ(page.live[i]["rc"], want["rc"]);
            }
        }
    }
}

// A cycle's event: the changed channels whole, the others read again as runs.
TEST(LiveEvents, AChangesEventNamesTheChangedAndTheRunsReadAgain) {
    std::vector<LiveChannel> channels(6, Number(7, "fresh"));
    channels[2] = Number(9, "failed");
    channels[2].rc = 1004;
    const std::vector<int> changed = {2};
    const std::vector<char> read = {1, 1, 1, 1, 0, 1};
    const Json frames = Json::array();
    LiveStats stats;
    stats.cycle = 8;
    stats.expected_ms = 1200;
    const std::string text =
        ChangesEventText("meter \"6\"", 8, stats, channels, {changed, read, 4, frames});
    ASSERT_EQ(text.rfind("data: ", 0), 0u);
    ASSERT_EQ(text.substr(text.size() - 2), "\n\n");
    const Json update = Json::parse(text.substr(6));
    EXPECT_EQ(update["device"], "meter \"6\"");
    EXPECT_EQ(update["cycle"], 8);
    EXPECT_EQ(update["stats"], StatsJson(stats));
    EXPECT_EQ(update["live"],
              Json::parse(R"({"2": {"value": 9, "state": "failed", "age_ms": 0, "rc": 1004}})"));
    EXPECT_EQ(update["read"], Json::parse("[[0, 1], [3, 3], [5, 5]]"));
    EXPECT_EQ(update["read_age_ms"], 4);
}

} // namespace
} // namespace fieldlink_serve
