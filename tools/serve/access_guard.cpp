/*
 * Holds the checks a request passes on the server: which host it names, whether its token matches,
 * and whether its client has requests left. All but the rate limiter are plain functions without
 * state; the limiter keeps one bucket per client behind a mutex, so threads can share it.
 */
#include "tools/serve/access_guard.h"

#include <algorithm>
#include <random>

namespace fieldlink_serve {

bool IsLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// "[::1]:8080" gives "::1"; a bracket that is never closed gives an empty string.
std::string HostOfHeader(const std::string& host_header) {
    if (!host_header.empty() && host_header.front() == '[') {
        const size_t end = host_header.find(']');
        return end == std::string::npos ? std::string() : host_header.substr(1, end - 1);
    }
    return host_header.substr(0, host_header.find(':'));
}

std::string NewToken() {
    static const char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string token;
    // Four 32-bit words of eight digits each make the 32 digits, highest four bits first.
    for (int i = 0; i < 4; ++i) {
        const unsigned int word = random();
        for (int shift = 28; shift >= 0; shift -= 4) {
            token += kHex[(word >> shift) & 0xFu];
        }
    }
    return token;
}

bool SameToken(const std::string& given, const std::string& expected) {
    // An unset token matches nothing, and the modulo below never divides by zero.
    if (expected.empty()) {
        return false;
    }
    // every byte of `given` is looked at, whatever matched before
    unsigned int difference = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < given.size(); ++i) {
        const unsigned char want = static_cast<unsigned char>(expected[i % expected.size()]);
        difference |= static_cast<unsigned int>(static_cast<unsigned char>(given[i]) ^ want);
    }
    return difference == 0;
}

std::string BearerToken(const std::string& authorization) {
    static const std::string kScheme = "Bearer ";
    if (authorization.compare(0, kScheme.size(), kScheme) != 0) {
        return std::string();
    }
    return authorization.substr(kScheme.size());
}

// With a burst of 5 and 2 per second, a new client gets five requests through at once and the
// sixth is refused; half a second later one more passes.
bool RateLimiter::Allow(const std::string& client, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buckets_.size() >= kMaxClients && buckets_.find(client) == buckets_.end()) {
        buckets_.clear();
    }
    // An existing bucket is left as it is; only a new client starts with the full burst.
    auto inserted = buckets_.emplace(client, Bucket{burst_, now});
    Bucket& bucket = inserted.first->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.last).count();
    bucket.tokens = std::min(burst_, bucket.tokens + elapsed * per_second_);
    bucket.last = now;
    if (bucket.tokens < 1.0) {
        return false;
    }
    bucket.tokens -= 1.0;
    return true;
}

} // namespace fieldlink_serve
