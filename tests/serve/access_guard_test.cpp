/*
 * Checks the helpers that decide whether a request is let in: host names, bearer tokens and the
 * request rate per client. The string helpers run through tables of input and expected result,
 * with an empty string standing for "nothing usable". The limiter tests pass their own time points
 * to Allow, so refilling is tested without waiting.
 */
#include "tools/serve/access_guard.h"

#include <gtest/gtest.h>

#include <set>

namespace fieldlink_serve {
namespace {

// The match is exact and case-sensitive: neither another 127.x address nor a name that merely
// begins with localhost counts.
TEST(AccessGuard, OnlyTheThreeLoopbackNamesAreTheSafeDefault) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {{"127.0.0.1", true},  {"::1", true},        {"localhost", true},
                 {"127.0.0.2", false}, {"0.0.0.0", false},   {"192.168.1.5", false},
                 {"", false},          {"LOCALHOST", false}, {"localhost.evil.example", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
    }
}

// Brackets keep the colons of an IPv6 address apart from the port. An unclosed bracket gives an
// empty host, which IsLoopbackHost turns down.
TEST(AccessGuard, HostHeaderLosesItsPortAndBrackets) {
    const struct {
        const char* header;
        const char* host;
    } cases[] = {{"localhost:8080", "localhost"},
                 {"127.0.0.1", "127.0.0.1"},
                 {"[::1]:8080", "::1"},
                 {"[::1]", "::1"},
                 {"evil.example:80", "evil.example"},
                 {"[::1", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(HostOfHeader(c.header), c.host) << c.header;
    }
}

TEST(AccessGuard, TokensMatchOnlyWhole) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const struct {
        std::string given;
        bool same;
    } cases[] = {{token, true},
                 {"", false},
                 {token.substr(0, 31), false},
                 {token + "0", false},
                 {"1123456789abcdef0123456789abcdef", false},
                 {"0123456789abcdef0123456789abcdee", false},
                 {token + token, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SameToken(c.given, token), c.same) << c.given;
    }
    // BearerToken returns an empty string when the scheme is missing, so equal empty strings must
    // not count as a match.
    EXPECT_FALSE(SameToken("", "")) << "no token set matches nothing";
}

TEST(AccessGuard, NewTokensAreLongAndDifferent) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = NewToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        // The set drops repeats, so a final size of 50 means that no two tokens were equal.
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(AccessGuard, BearerTokenNeedsItsScheme) {
    EXPECT_EQ(BearerToken("Bearer abc"), "abc");
    EXPECT_EQ(BearerToken("Basic abc"), "");
    EXPECT_EQ(BearerToken("abc"), "");
    EXPECT_EQ(BearerToken(""), "");
}

TEST(AccessGuard, RateLimiterRefusesBeyondTheBurstAndRefillsWithTime) {
    // Ten tokens a second, at most three saved. After the burst, 50 ms bring 0.5, too little; at
    // 110 ms there are 1.1, enough for one call but not two. The refused call must not lose the
    // part already refilled.
    RateLimiter limiter(10.0, 3.0);
    const auto start = RateLimiter::Clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limiter.Allow("a", start)) << i;
    }
    EXPECT_FALSE(limiter.Allow("a", start));
    EXPECT_TRUE(limiter.Allow("b", start)) << "each client has its own bucket";
    EXPECT_FALSE(limiter.Allow("a", start + std::chrono::milliseconds(50)));
    EXPECT_TRUE(limiter.Allow("a", start + std::chrono::milliseconds(110)));
    EXPECT_FALSE(limiter.Allow("a", start + std::chrono::milliseconds(110)));
    // a long pause refills no more than the burst
    const auto later = start + std::chrono::seconds(60);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limiter.Allow("a", later)) << i;
    }
    EXPECT_FALSE(limiter.Allow("a", later));
}

TEST(AccessGuard, RateLimiterTableStaysBounded) {
    RateLimiter limiter(1.0, 1.0);
    const auto now = RateLimiter::Clock::now();
    EXPECT_TRUE(limiter.Allow("first", now));
    EXPECT_FALSE(limiter.Allow("first", now));
    // Together with "first" this makes one client more than kMaxClients. The time never moves, so
    // a later success for "first" cannot come from a refill.
    for (size_t i = 0; i < RateLimiter::kMaxClients; ++i) {
        limiter.Allow("client " + std::to_string(i), now);
    }
    // the table started over: the first client has a full bucket again
    EXPECT_TRUE(limiter.Allow("first", now));
}

} // namespace
} // namespace fieldlink_serve
