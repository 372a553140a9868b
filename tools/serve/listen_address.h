#pragma once

// What a listening address means for the page: the names a request may give
// in its Host header, the links printed at start, and the tokens.

#include <set>
#include <string>
#include <vector>

namespace fieldlink_serve {

// The names the server answers to: the three loopback names on loopback;
// the address bound, or for 0.0.0.0 and :: every address of this machine;
// and the extra names given. Lower case.
std::set<std::string> AllowedHosts(const std::string& bound, const std::vector<std::string>& extra);

// One link per address the page can be opened by: "http://192.168.1.5:8080/".
std::vector<std::string> PageUrls(const std::string& bound, int port);

struct TokenSources {
    std::string token;                 // --token
    std::string token_file;            // --token-file
    std::string read_token;            // --read-token
    const char* environment = nullptr; // FIELDLINK_TOKEN
};

// The write token (given, read from the file or the environment, or made
// anew beyond loopback) and the read token (given, or beyond loopback the
// write token). False with the reason for tokens that cannot be used.
bool ReadTokens(const TokenSources& sources, const std::string& bound, std::string& token,
                std::string& read_token, std::string& error);

} // namespace fieldlink_serve
