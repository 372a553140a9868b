#pragma once

// Rows of the summary table that bench/run.sh prints at the end: each
// benchmark appends its figures to the file named by FIELDLINK_BENCH_SUMMARY
// (or prints them when that is not set). Figures are reported, never asserted.

#include <string>

namespace bench {

enum class Aim { kMet, kMissed, kNone };

void SummaryRow(const std::string& figure, const std::string& value, const std::string& aim,
                Aim met);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace bench
