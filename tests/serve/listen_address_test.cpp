#include "tools/serve/listen_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace fieldlink_serve {
namespace {

TEST(ListenAddress, HostsAnsweredAreTheBoundOnesAndTheNamesGiven) {
    EXPECT_EQ(AllowedHosts("127.0.0.1", {}),
              (std::set<std::string>{"127.0.0.1", "::1", "localhost"}));
    // A given name is stored in lower case, and a bound address outside loopback does not bring in
    // the loopback names.
    EXPECT_EQ(AllowedHosts("192.168.1.5", {"Plant-HMI.example"}),
              (std::set<std::string>{"192.168.1.5", "plant-hmi.example"}));
    // every address of the machine for 0.0.0.0, never a name nobody gave
    const std::set<std::string> any = AllowedHosts("0.0.0.0", {});
    EXPECT_EQ(any.count("127.0.0.1"), 1u);
    EXPECT_EQ(any.count("0.0.0.0"), 0u);
    EXPECT_EQ(any.count("evil.example"), 0u);
}

TEST(ListenAddress, OneLinkPerAddressAndNoneForTheWildcard) {
    EXPECT_EQ(PageUrls("127.0.0.2", 8081), std::vector<std::string>{"http://127.0.0.2:8081/"});
    // An IPv6 address needs brackets in a URL, or its colons would run into the port.
    EXPECT_EQ(PageUrls("::1", 80), std::vector<std::string>{"http://[::1]:80/"});
    const std::vector<std::string> any = PageUrls("0.0.0.0", 8081);
    ASSERT_FALSE(any.empty());
    bool loopback = false;
    for (const auto& url : any) {
        EXPECT_EQ(url.find("0.0.0.0"), std::string::npos) << url;
        loopback = loopback || url == "http://127.0.0.1:8081/";
    }
    EXPECT_TRUE(loopback);
}

TEST(ListenAddress, TokensFromTheirSources) {
    const std::string file = ::testing::TempDir() + "fieldlink-token";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // ReadTokens opens the file. Only the first line counts, without its carriage return.
    std::ofstream(file) << "s3cret-token\r\nsecond line\n";
    const std::string empty_file = ::testing::TempDir() + "fieldlink-token-empty";
    std::ofstream(empty_file) << "\n";
    struct Case {
        TokenSources sources;
        const char* bound;
        const char* token;      // "*": one made anew
        const char* read_token; // "=": the write token
        const char* error;
    };
    const Case cases[] = {
        {{"", "", "", nullptr}, "127.0.0.1", "", "", ""},
        {{"", "", "", nullptr}, "0.0.0.0", "*", "=", ""},
        {{"given-token", "", "", nullptr}, "127.0.0.2", "given-token", "=", ""},
        {{"", file, "", nullptr}, "0.0.0.0", "s3cret-token", "=", ""},
        {{"", "", "", "from-env"}, "0.0.0.0", "from-env", "=", ""},
        {{"given", "", "", "from-env"}, "0.0.0.0", "given", "=", ""},
        {{"", "", "reader", nullptr}, "0.0.0.0", "*", "reader", ""},
        {{"", "", "reader", nullptr}, "127.0.0.1", "", "reader", ""},
        {{"a", file, "", nullptr}, "0.0.0.0", "", "", "give the token by --token or by"},
        {{"", empty_file, "", nullptr}, "0.0.0.0", "", "", "the first line holds no token"},
        {{"", "/nonexistent/token", "", nullptr}, "0.0.0.0", "", "", "cannot be read"},
        {{"with space", "", "", nullptr}, "0.0.0.0", "", "", "printable ASCII without spaces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bound) + " " + c.sources.token + c.sources.token_file);
        std::string token;
        std::string read_token;
        std::string error;
        const bool read = ReadTokens(c.sources, c.bound, token, read_token, error);
        EXPECT_EQ(read, *c.error == '\0') << error;
        if (!read) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // The table states no tokens for a failed read, so only the error text is compared.
            continue;
        }
        if (std::string(c.token) == "*") {
            // A new token cannot be known in advance, so its length stands in for its value.
            EXPECT_EQ(token.size(), 32u);
        } else {
            EXPECT_EQ(token, c.token);
        }
        EXPECT_EQ(read_token, std::string(c.read_token) == "=" ? token : c.read_token);
    }
    // The loop uses only non-fatal checks, so a mismatch does not skip this clean-up.
    std::remove(file.c_str());
    std::remove(empty_file.c_str());
}

} // namespace
} // namespace fieldlink_serve
