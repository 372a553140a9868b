// The tools' description of a result code names the failure the driver meant.

#include <gtest/gtest.h>

#include "tools/result_descriptions.h"

namespace {

TEST(ResultCodes, DescriptionNamesTheFailure) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "0 done"},
        {1000, "1000 the write could not be tried"},
        {1001, "1001 the write request could not be built"},
        {1002, "1002 the reply came from another station or function"},
        {1003, "1003 the reply's CRC is wrong"},
        {1004, "1004 no reply from the station"},
        {1005, "1005 the reply has the wrong length"},
        {1006, "1006 sending or receiving failed"},
        {1007, "1007 exchange failed with -7"},
        {1009, "1009 exception 2 (illegal data address)"},
        {1012, "1012 exception 5"},
        {2001, "2001 unknown command"},
        {2007, "2007 bad argument"},
        {2009, "2009 the serial channel refused or could not report its parameters"},
        {3003, "3003 not ready or refused"},
        {3007, "3007 a text channel of length 0 cannot be written"},
        {-10, "-10 a refused address change is pending"},
        {static_cast<int>(0x80000002u), "0x80000002 the database adapter is switched off"},
        {999, "999 unknown result"},
        {3005, "3005 unknown result"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fieldlink_tools::DescribeResult(c.code), c.text);
    }
}

} // namespace
