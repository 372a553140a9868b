#include "tools/serve/event_streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fieldlink_serve {
namespace {

// One client's streams make way for its newest; when all are taken a new
// client is refused, and the pages already open keep theirs.
TEST(EventStreams, AClientsOldestGivesWayAndOpenPagesKeepTheirs) {
    EventStreams streams(4, 2);
    const auto page = streams.Open("10.0.0.1");
    ASSERT_TRUE(page);
    const auto first = streams.Open("10.0.0.9");
    const auto second = streams.Open("10.0.0.9");
    ASSERT_TRUE(first && second);
    // a third from the same address: its oldest ends, nobody else's
    const auto third = streams.Open("10.0.0.9");
    ASSERT_TRUE(third);
    EXPECT_TRUE(first->ended());
    EXPECT_FALSE(second->ended());
    EXPECT_FALSE(page->ended());
    EXPECT_EQ(streams.open(), 3u);

    const auto other = streams.Open("10.0.0.2");
    ASSERT_TRUE(other);
    // all 4 taken: a new address is refused, and no open page loses its stream
    EXPECT_FALSE(streams.Open("10.0.0.3"));
    for (const auto& open : {page, second, third, other}) {
        EXPECT_FALSE(open->ended());
    }
    // ... while an address that has one swaps its oldest for the new one
    const auto reloaded = streams.Open("10.0.0.1");
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(page->ended());
    EXPECT_FALSE(reloaded->ended());

    streams.Broadcast("data: {}\n\n");
    streams.Closed(reloaded.get());
    EXPECT_EQ(streams.open(), 3u);
    EXPECT_TRUE(streams.Open("10.0.0.3")) << "a closed stream frees its place";
    streams.EndAll();
    for (const auto& open : {second, third, other}) {
        EXPECT_TRUE(open->ended());
    }
}

// A client that reads nothing cannot make the server hold its events: the
// stream ends once its backlog is full.
TEST(EventStreams, AStreamNobodyReadsEndsAtItsBacklog) {
    EventStreams streams(4, 4);
    const auto stream = streams.Open("10.0.0.1");
    const std::string event(64 * 1024, 'x');
    int pushed = 0;
    while (stream->Push(std::make_shared<const std::string>(event)) && pushed < 1000) {
        ++pushed;
    }
    EXPECT_TRUE(stream->ended());
    EXPECT_LT(pushed, 1000);
    EXPECT_GT(pushed, 0);
}

} // namespace
} // namespace fieldlink_serve
