#pragma once

#include <string>

namespace fieldlink_tools {

// What a result code of the driver means, e.g. "1004 no reply from the station".
std::string DescribeResult(int code);

} // namespace fieldlink_tools
