#include "tools/sim/faults.h"

#include <cstdio>

namespace fieldlink_sim {

bool ParseExceptionRule(const std::string& text, ExceptionRule& rule, std::string& error) {
    ExceptionRule out;
    char tail = 0;
    int matched = std::sscanf(text.c_str(), "%d@%d-%d:%d%c", &out.code, &out.first, &out.last,
                              &out.function, &tail);
    if (matched == 3 || matched == 4) {
        // a range, with or without a function code
    } else if (std::sscanf(text.c_str(), "%d@%d%c", &out.code, &out.first, &tail) == 2) {
        out.last = out.first;
    } else {
        error = "\"" + text + "\" is not CODE@FIRST-LAST[:FUNCTION]";
        return false;
    }
    if (out.code < 1 || out.code > 255 || out.first < 0 || out.last < out.first ||
        out.last > 65535 || out.function < 0 || out.function > 127) {
        error = "\"" + text + "\": code 1..255, addresses 0..65535 in order, function 0..127";
        return false;
    }
    rule = out;
    return true;
}

} // namespace fieldlink_sim
