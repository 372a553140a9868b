/*
 * Writes each figure as one row with fields split by bars, appended to the file the environment
 * names, or to stdout with a prefix when that is unset or cannot be opened.
 */
#include "bench/summary.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace bench {

void SummaryRow(const std::string& figure, const std::string& value, const std::string& aim,
                Aim met) {
    const char* verdict = met == Aim::kMet ? "yes" : met == Aim::kMissed ? "NO" : "-";
    const char* path = std::getenv("FIELDLINK_BENCH_SUMMARY");
    FILE* out = path != nullptr ? std::fopen(path, "a") : nullptr;
    std::fprintf(out != nullptr ? out : stdout, "%s%s|%s|%s|%s\n",
                 out != nullptr ? "" : "summary: ", figure.c_str(), value.c_str(), aim.c_str(),
                 verdict);
    if (out != nullptr) {
        std::fclose(out);
    }
}

std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Output beyond 255 characters is cut off, leaving room for the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

} // namespace bench
