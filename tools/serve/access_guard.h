#pragma once

// Who may do what on the page's server: reading is open, a write needs the
// token whenever the server listens beyond the loopback address, and every
// client's requests are limited in rate.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fieldlink_serve {

// 127.0.0.1, ::1 and localhost. Other addresses, the rest of 127/8 included,
// count as beyond loopback: only these three are the safe default.
bool IsLoopbackHost(const std::string& host);

// The host a request names in its Host header, without the port and the
// brackets of an IPv6 address: "localhost:8080" -> "localhost".
std::string HostOfHeader(const std::string& host_header);

// 128 random bits as 32 hex digits.
std::string NewToken();

// Compares in time that depends only on the length of `given`.
bool SameToken(const std::string& given, const std::string& expected);

// "Bearer T" of the Authorization header; empty when it has another form.
std::string BearerToken(const std::string& authorization);

// A token bucket per client address: `per_second` requests on average,
// `burst` at once. The table of clients is bounded; when it is full it starts
// over, which only ever lets a client through.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxClients = 1024;

    RateLimiter(double per_second, double burst) : per_second_(per_second), burst_(burst) {}
    bool Allow(const std::string& client, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens = 0.0;
        Clock::time_point last{};
    };
    const double per_second_;
    const double burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace fieldlink_serve
