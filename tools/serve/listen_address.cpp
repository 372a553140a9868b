/*
 * Turns the address a server listens on into three things: the set of host names it answers to,
 * the links to its page, and the write and read tokens. AllowedHosts and PageUrls both ask the
 * machine for its interface addresses when the bound host is a wildcard, and use the bound host
 * itself otherwise. ReadTokens depends instead on whether that host is loopback. No state is kept
 * between calls, so each wildcard lookup sees the interfaces as they are then.
 */
#include "tools/serve/listen_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cctype>
#include <fstream>

#include "tools/serve/access_guard.h"

namespace fieldlink_serve {

namespace {

// An empty host counts as a wildcard as well.
bool IsWildcard(const std::string& host) {
    return host == "0.0.0.0" || host == "::" || host.empty();
}

// The machine's own addresses: IPv4 ones, and for `with_v6` the IPv6 ones.
std::vector<std::string> LocalAddresses(bool with_v6) {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may have no address, so this must be tested before the family is read.
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {0};
        if (entry->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                      text, sizeof text);
        } else if (with_v6 && entry->ifa_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr,
                      text, sizeof text);
        } else {
            continue;
        }
        // An address listed twice is kept once, in the order first met, so no link is repeated.
        bool seen = false;
        for (const auto& address : addresses) {
            seen = seen || address == text;
        }
        if (!seen) {
            addresses.emplace_back(text);
        }
    }
    freeifaddrs(list);
    return addresses;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast matters: tolower is undefined for a negative char other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Printable ASCII without spaces: it travels in a header and a link.
bool UsableToken(const std::string& token) {
    for (const char c : token) {
        // Bytes above 127 fail whether char is signed (below the space) or unsigned (above the
        // tilde).
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return !token.empty();
}

} // namespace

std::set<std::string> AllowedHosts(const std::string& bound,
                                   const std::vector<std::string>& extra) {
    std::set<std::string> names;
    if (IsLoopbackHost(bound) || IsWildcard(bound)) {
        names.insert({"127.0.0.1", "::1", "localhost"});
    }
    if (IsWildcard(bound)) {
        for (const auto& address : LocalAddresses(true)) {
            names.insert(Lower(address));
        }
    } else {
        names.insert(Lower(bound));
    }
    for (const auto& name : extra) {
        names.insert(Lower(name));
    }
    return names;
}

std::vector<std::string> PageUrls(const std::string& bound, int port) {
    std::vector<std::string> hosts;
    if (IsWildcard(bound)) {
        hosts = LocalAddresses(bound == "::");
    }
    if (hosts.empty()) {
        hosts.push_back(IsWildcard(bound) ? "127.0.0.1" : bound);
    }
    std::vector<std::string> urls;
    for (const auto& host : hosts) {
        // A colon marks an IPv6 address, which needs brackets to keep it apart from the port: ::1
        // becomes [::1].
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        urls.push_back("http://" + shown + ":" + std::to_string(port) + "/");
    }
    return urls;
}

// The write token comes from the first source that has one: the option or the file, then the
// environment, then a new one beyond loopback. On false, the token outputs may already have been
// changed.
bool ReadTokens(const TokenSources& sources, const std::string& bound, std::string& token,
                std::string& read_token, std::string& error) {
    if (!sources.token.empty() && !sources.token_file.empty()) {
        error = "give the token by --token or by --token-file, not both";
        return false;
    }
    token = sources.token;
    if (!sources.token_file.empty()) {
        std::ifstream file(sources.token_file);
        if (!file) {
            error = "--token-file " + sources.token_file + ": cannot be read";
            return false;
        }
        std::getline(file, token);
        // Trailing spaces and the CR of a Windows line ending are dropped; a leading space stays
        // and is refused below.
        while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) {
            token.pop_back();
        }
        // A file without a token is an error, so it never falls through to the environment.
        if (token.empty()) {
            error = "--token-file " + sources.token_file + ": the first line holds no token";
            return false;
        }
    }
    if (token.empty() && sources.environment != nullptr) {
        token = sources.environment;
    }
    const bool beyond_loopback = !IsLoopbackHost(bound);
    if (token.empty() && beyond_loopback) {
        token = NewToken();
    }
    if (!token.empty() && !UsableToken(token)) {
        error = "a token is printable ASCII without spaces";
        return false;
    }
    read_token = sources.read_token;
    if (!read_token.empty() && !UsableToken(read_token)) {
        error = "--read-token: a token is printable ASCII without spaces";
        return false;
    }
    // On loopback an empty read token stays empty, even when a write token is set.
    if (read_token.empty() && beyond_loopback) {
        read_token = token;
    }
    return true;
}

} // namespace fieldlink_serve
