/*
 * Prints a ProbeReport as text and draws the conclusions that the output files share with it.
 * ReportText sets the order of the sections, and the Append functions each add one section to the
 * same string. AdviseWrites, WorkingPauseMs and LikelyFloatOrder turn raw findings into settings;
 * they keep no state, and DeviceFileJson calls them too, so a change to one of them alters the
 * generated device file. The maps should have been through FindLargest first, as the text on the
 * largest request relies on its bounds.
 */
#include "tools/probe/probe_report.h"

#include <cmath>
#include <cstdio>

#include "tools/probe/largest_search.h"

namespace fieldlink_probe {

namespace {

// Guesses shown per table; the rest are counted.
constexpr size_t kMostShown = 12;

// The format may use up to four conversions, all for doubles such as %f or %g, since only doubles
// are passed; unused arguments are ignored. Text beyond 159 characters is cut off.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Feeding single addresses to AddSpan sorts them and joins neighbours, so 3, 4, 5 and 9 print as
// "3-5, 9".
std::string AddressList(const std::vector<int>& addresses) {
    std::vector<Span> spans;
    for (const int a : addresses) {
        AddSpan(spans, {a, a});
    }
    return SpanList(spans);
}

std::string ValueText(const PairGuess& guess) {
    if (guess.type == "float") {
        return Format("%g", guess.value);
    }
    // %g would turn a large integer such as 1234567 into 1.23457e+06, so guesses other than floats
    // are printed with all their digits and no decimals.
    return Format("%.0f", guess.value);
}

void AppendTiming(const ProbeReport& report, std::string& out) {
    const Turnaround& t = report.turnaround;
    out += "turnaround: " + std::to_string(t.replies) + " replies to " +
           InfoOf(report.turnaround_table).option + " " +
           std::to_string(report.turnaround_address) +
           Format(": min %.1f ms, median %.1f ms, p95 %.1f ms, max %.1f ms\n", t.min_ms,
                  t.median_ms, t.p95_ms, t.max_ms);
    out += "  suggested time-out: " + std::to_string(t.timeout_ms) + " ms (3 x p95, at least " +
           std::to_string(kTimeoutFloorMs) + " ms)\n";
    const Gap& g = report.gap;
    // This case has to come first: FindGap sets needed_ms to -1 with it, and the other two
    // branches print needed_ms.
    if (g.beyond) {
        out += Format("inter-frame gap: no reply even %.0f ms after a reply", g.unanswered_ms);
    } else if (g.unanswered_ms < 0) {
        out += Format("inter-frame gap: answered at once (%.1f ms after a reply)", g.needed_ms);
    } else {
        out += Format("inter-frame gap: answered %.1f ms after a reply, not %.1f ms after",
                      g.needed_ms, g.unanswered_ms);
    }
    out += " (" + std::to_string(g.trials) + " tries)\n";
}

void AppendMap(const TableMap& map, std::string& out) {
    const TableInfo& info = InfoOf(map.table);
    out += std::string(info.option) + " " + std::to_string(map.asked.first) + ".." +
           std::to_string(map.asked.last) + ": " + std::to_string(map.ranges.size()) + " range" +
           (map.ranges.size() == 1 ? "" : "s") + ", " + std::to_string(map.holes.size()) + " hole" +
           (map.holes.size() == 1 ? "" : "s") + " in " + std::to_string(map.requests) +
           " requests\n";
    // A stopped map is still printed below with what it found up to then.
    if (!map.failure.empty()) {
        out += "  stopped: " + map.failure + "\n";
    }
    out += "  ranges: " + SpanList(map.ranges) + "\n";
    out += "  holes (exception 2): " + SpanList(map.holes) + "\n";
    // With no answering range there is no size to report and no max_block to suggest.
    if (!map.ranges.empty()) {
        out += "  largest request: " + DescribeLargest(map) + " in " +
               std::to_string(map.largest_requests) + " more requests; suggested max_block " +
               std::to_string(map.largest_taken) + "\n";
    }
}

void AppendWrite(const WriteTest& test, std::string& out) {
    const WriteAdvice advice = AdviseWrites(test);
    out += "write test at " + std::string(InfoOf(test.table).option) + " " +
           std::to_string(test.address) + " (its own value " + std::to_string(test.value) +
           "): function 6 " + test.single + ", function 16 " + test.multiple + "\n";
    // Checked before the advice, because AdviseWrites also returns 16 for a test that was not
    // carried out, and the text must not present that as a result.
    if (!test.tried) {
        out += "  nothing written; write_code stays 16, untested\n";
    } else if (advice.write_code == 255) {
        out += "  suggested write_code 255: the station took neither\n";
    } else {
        out += "  suggested write_code " + std::to_string(advice.write_code) +
               ", register_multi_write " + std::to_string(advice.register_multi_write) +
               (advice.register_multi_write == 1 ? " (32-bit values in one request)\n"
                                                 : " (32-bit values as two single writes)\n");
    }
}

void AppendLook(const TableMap& map, const ValueLook& look, std::string& out) {
    size_t values = map.values.size();
    out += "values of " + std::string(InfoOf(map.table).option) + ": " +
           std::to_string(look.live.size()) + " live" +
           (look.live.empty() ? "" : " (" + AddressList(look.live) + ")") + ", " +
           std::to_string(values - look.live.size()) + " the same in both reads\n";
    size_t shown = 0;
    for (const auto& guess : look.pairs) {
        // The comparison uses the count before this guess, so twelve pairs are printed in full.
        // With 15 pairs the thirteenth turn prints "... 3 more pairs" and leaves the loop.
        if (shown++ == kMostShown) {
            out += "  ... " + std::to_string(look.pairs.size() - kMostShown) + " more pairs\n";
            break;
        }
        out += "  pair " + std::to_string(guess.address) + "-" + std::to_string(guess.address + 1) +
               ": " + guess.type + " " + ValueText(guess) + " in order " +
               kOrderNames[guess.order] +
               (guess.shifted ? "  (also one register on: check the address base, 0 or 1)" : "") +
               "\n";
    }
    for (const auto& text : look.texts) {
        out += "  text " + std::to_string(text.address) + "-" +
               std::to_string(text.address + text.registers - 1) + ": \"" + text.text + "\"\n";
    }
}

} // namespace

// Function 16 wins when the station took both, since it can write a 32-bit value in one request.
// Function 6 alone gives write code 6 with register_multi_write 0. If neither was taken, the code
// is 255 and register_multi_write keeps its default.
WriteAdvice AdviseWrites(const WriteTest& test) {
    WriteAdvice advice;
    if (!test.tried) {
        return advice;
    }
    advice.write_code = 255;
    if (test.multiple_taken) {
        advice.write_code = 16;
        advice.register_multi_write = 1;
    } else if (test.single_taken) {
        advice.write_code = 6;
        advice.register_multi_write = 0;
    }
    return advice;
}

// The margin is a quarter of the measured gap plus 2 ms, rounded up: 4 ms becomes 7. If even the
// longest pause got no reply, that longest pause is returned, as nothing better is known. A
// negative unanswered_ms means the station answered at once, so no pause is needed.
double WorkingPauseMs(const Gap& gap) {
    if (gap.beyond) {
        return kLongestGapMs;
    }
    if (gap.unanswered_ms < 0) {
        return 0;
    }
    // some room beyond what was just enough
    return std::ceil(gap.needed_ms * 1.25 + 2.0);
}

int LikelyFloatOrder(const ProbeReport& report) {
    int votes[4] = {0, 0, 0, 0};
    for (const auto& [table, look] : report.looks) {
        for (const auto& guess : look.pairs) {
            // Overlapping guesses read the same registers in different ways, so only guesses that
            // stand alone get a vote. guess.order is used as an index and must lie between 0 and
            // 3.
            if (guess.type == "float" && Alone(look, guess)) {
                ++votes[guess.order];
            }
        }
    }
    int best = -1;
    for (int order = 0; order < 4; ++order) {
        // The strict comparison gives a tie to the lower order: votes of 0, 3, 3 and 0 choose
        // order 1. Without any votes best stays -1, which callers have to test before using it as
        // an index.
        if (votes[order] > 0 && (best < 0 || votes[order] > votes[best])) {
            best = order;
        }
    }
    return best;
}

std::string SpanList(const std::vector<Span>& spans) {
    if (spans.empty()) {
        return "none";
    }
    std::string out;
    for (const Span& span : spans) {
        out += (out.empty() ? "" : ", ") + std::to_string(span.first);
        // A span of one address is printed as a single number, "7" and not "7-7".
        if (span.last != span.first) {
            out += "-" + std::to_string(span.last);
        }
    }
    return out;
}

std::string ReportText(const ProbeReport& report) {
    std::string out = "station " + std::to_string(report.station) + " at " + report.link + "\n";
    AppendTiming(report, out);
    for (const auto& map : report.maps) {
        AppendMap(map, out);
    }
    if (report.write) {
        AppendWrite(*report.write, out);
    } else {
        out += "write test: none (nothing is written without --write-test)\n";
    }
    for (const auto& map : report.maps) {
        const auto look = report.looks.find(map.table);
        // A table is skipped here if it has no look or if none of its values were read, though its
        // map was still printed above.
        if (look != report.looks.end() && !map.values.empty()) {
            AppendLook(map, look->second, out);
        }
    }
    out += "requests: " + std::to_string(report.requests) + Format(" in %.1f s\n", report.seconds);
    return out;
}

} // namespace fieldlink_probe
