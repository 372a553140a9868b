#include <algorithm>

#include "commands/command_cutter.h"

namespace OrvaDrivers {

void BinaryCutter::Split(const char* begin, const char* end, std::vector<std::string>& items,
                         std::vector<int32_t>& levels) {
    // An opening character found earlier stays the next one until it is passed,
    // so neither search goes over the same text twice.
    const char* open = std::find(begin, end, open_char);
    const char* p = begin;
    while (p < end) {
        if (open < p) {
            open = std::find(p, end, open_char);
        }
        const char* close = std::find(p, end, close_char);
        if (close == end) {
            break;
        }
        if (open < close && close - open > 1) {
            items.emplace_back(open + 1, close);
            levels.push_back(level);
        }
        p = close + 1;
    }
}

} // namespace OrvaDrivers
