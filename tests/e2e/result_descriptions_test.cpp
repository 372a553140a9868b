// Every result code the driver can return has a description of its own. The
// codes are read from the driver's list of them, so that a code added there
// without a description fails here.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "records/result_codes.h"
#include "tools/result_descriptions.h"

namespace {

using namespace OrvaDrivers;

// name -> value of every "constexpr int kName = value;" in records/result_codes.h
std::map<std::string, int> ListedCodes() {
    std::ifstream file(FIELDLINK_SOURCE_DIR "/records/result_codes.h");
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const std::string lead = "constexpr int ";
    std::map<std::string, int> codes;
    for (size_t at = source.find(lead); at != std::string::npos; at = source.find(lead, at)) {
        at += lead.size();
        const size_t equals = source.find(" = ", at);
        const size_t end = source.find(';', at);
        if (equals == std::string::npos || end == std::string::npos || equals > end) {
            continue; // a function
        }
        std::string value = source.substr(equals + 3, end - equals - 3);
        const size_t hex = value.find("0x");
        codes[source.substr(at, equals - at)] =
            hex != std::string::npos ? static_cast<int>(std::stoul(value.substr(hex), nullptr, 16))
                                     : std::stoi(value);
    }
    return codes;
}

bool StartsWith(const std::string& name, const char* prefix) {
    return name.rfind(prefix, 0) == 0;
}

// What the host sees: an exchange's failure r as 1000 - r (an exception reply
// with code e as 1007 + e), a refused command c as 2000 - c, the rest as they
// are listed.
std::set<int> ReturnedCodes(const std::map<std::string, int>& listed) {
    std::set<int> returned;
    for (const auto& [name, value] : listed) {
        if (name == "kExchangeFailedBase" || name == "kCommandFailedBase" || name == "kParseDone") {
            continue;
        }
        if (name == "kExchangeExceptionBase") {
            for (int e = 0; e <= 255; ++e) {
                returned.insert(kExchangeFailedBase - ExchangeException(e));
            }
        } else if (StartsWith(name, "kExchange")) {
            returned.insert(kExchangeFailedBase - value);
        } else if (StartsWith(name, "kParse") || StartsWith(name, "kLink")) {
            returned.insert(kCommandFailedBase - value);
        } else {
            returned.insert(value);
        }
    }
    return returned;
}

TEST(ResultDescriptions, EveryReturnedCodeHasADescriptionOfItsOwn) {
    const auto listed = ListedCodes();
    ASSERT_TRUE(listed.count("kResultEmptyText") && listed.count("kExchangeNoReply") &&
                listed.count("kParseTooLong") && listed.count("kResultAdapterOff"))
        << "records/result_codes.h was not read";
    const std::set<int> returned = ReturnedCodes(listed);
    std::map<std::string, int> seen; // meaning -> code
    for (const int code : returned) {
        const std::string text = fieldlink_tools::DescribeResult(code);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find("unknown result"), std::string::npos);
        const size_t space = text.find(' ');
        ASSERT_NE(space, std::string::npos);
        const std::string meaning = text.substr(space + 1);
        EXPECT_FALSE(meaning.empty());
        const auto [first, fresh] = seen.emplace(meaning, code);
        EXPECT_TRUE(fresh) << "also the description of " << first->second;
    }
}

TEST(ResultDescriptions, CodesTheDriverNeverReturnsAreUnknown) {
    const std::set<int> returned = ReturnedCodes(ListedCodes());
    for (const int code : {1, 999, 1263, 2000, 2010, 3000, 3005, 3008, -1}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(returned.count(code), 0u);
        EXPECT_EQ(fieldlink_tools::DescribeResult(code), std::to_string(code) + " unknown result");
    }
}

TEST(ResultDescriptions, TheNumberComesFirstAsTheHostSeesIt) {
    EXPECT_EQ(fieldlink_tools::DescribeResult(kResultAdapterOff).rfind("0x80000002 ", 0), 0u);
    EXPECT_EQ(fieldlink_tools::DescribeResult(1009), "1009 exception 2 (illegal data address)");
    EXPECT_EQ(
        fieldlink_tools::DescribeResult(kExchangeFailedBase - kExchangeNotBuilt).find("write"),
        std::string::npos)
        << "a read without a read function fails with this code too";
}

} // namespace
