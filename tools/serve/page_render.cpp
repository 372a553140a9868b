/*
 * Fills the page's template by swapping exact pieces of its markup for current values. The
 * literals here must match index.html letter for letter, since a piece that isn't found is left as
 * it was without an error. For several devices the template's section is cut out and copied once
 * per further device, and the joined page then goes through the single-device version, which fills
 * the first section's rows and the line's figures.
 */
#include "tools/serve/page_render.h"

#include <algorithm>
#include <cstdio>

#include "tools/channel_values.h"

namespace fieldlink_serve {

namespace {

using fieldlink_tools::Json;

// As the page's script shows them.
std::string ValueText(const Json& value) {
    if (value.is_null()) {
        return "-";
    }
    // Strings are returned bare, because dump would put them in quotes.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_float()) {
        return fieldlink_tools::NumberText(value.get<double>());
    }
    return value.dump();
}

// 1500 gives "1.5 s" and 12400 gives "12 s"; the tenths are dropped from ten seconds on.
std::string AgeText(const Json& age) {
    if (!age.is_number()) {
        return "-";
    }
    const double seconds = age.get<double>() / 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10.0 ? "%.1f s" : "%.0f s", seconds);
    return text;
}

// The result is already escaped, so callers join it into markup directly and must not escape it
// again. A missing key gives an empty cell.
std::string Field(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end()) {
        return std::string();
    }
    return HtmlEscaped(found->is_string() ? found->get<std::string>() : found->dump());
}

// Changes the first match only, which matters where a piece of markup occurs once per section.
void Replace(std::string& page, const std::string& what, const std::string& with) {
    const size_t at = page.find(what);
    if (at != std::string::npos) {
        page.replace(at, what.size(), with);
    }
}

// kSectionStart and kSectionEnd also mark the range that is copied per device, so the section
// can't hold another section inside it.
const std::string kSectionStart = "<section id=\"channels-section\" class=\"device\">";
const std::string kSectionEnd = "</section>";
const std::string kRows = "<div id=\"channel-rows\"></div>";

// "online · 20 fresh, 0 stale, 0 failed, 0 never · 330 requests, failed
// calls: none · cycle 1.1 ms", as the page's script writes it.
std::string StateText(const Json& summary) {
    // A line that is down outranks the device's own state, which can't be up to date then.
    std::string text =
        summary.value("line", "up") == "down" ? "line down" : summary.value("state", "");
    const char* separator = " · ";
    const Json counts = summary.value("channels", Json::object());
    for (const char* kind : {"fresh", "stale", "failed", "never"}) {
        text += separator + counts.value(kind, Json(0)).dump() + " " + kind;
        // The first count is set off from the state by a dot, the following ones by commas.
        separator = ", ";
    }
    std::string failed;
    const Json failed_calls = summary.value("failed", Json::object());
    // Three calls that failed with code -7 read "3 × -7"; several codes are joined by commas.
    for (const auto& [code, calls] : failed_calls.items()) {
        failed += (failed.empty() ? "" : ", ") + calls.dump() + " × " + code;
    }
    char cycle[32];
    std::snprintf(cycle, sizeof cycle, "%.1f", summary.value("cycle_ms", 0.0));
    return text + " · " + summary.value("requests", Json(0)).dump() +
           " requests, failed calls: " + (failed.empty() ? "none" : failed) + " · cycle " + cycle +
           " ms";
}

// The section's heading and state line filled in with the device's.
void LabelSection(std::string& section, const Json& summary) {
    Replace(section,
            "<span class=\"device-name\">Channels</span> <small class=\"device-station\"></small>",
            "<span class=\"device-name\">" + HtmlEscaped(summary.value("name", "")) +
                "</span> <small class=\"device-station\">station " +
                summary.value("station", Json(0)).dump() + " · " +
                HtmlEscaped(summary.value("file", "")) + "</small>");
    // The new tag drops `hidden`, so the paragraph shows as soon as it has text.
    Replace(section, "<p class=\"device-state\" hidden></p>",
            "<p class=\"device-state\">" + HtmlEscaped(StateText(summary)) + "</p>");
}

} // namespace

// One pass over the input, so the "&" of an escape just written isn't escaped again: "<" becomes
// "&lt;". Calling it twice on a text would give "&amp;lt;".
std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string ChannelRowsHtml(const Json& channels, const std::string& row_id) {
    std::string rows;
    for (const auto& entry : channels) {
        const std::string state = entry.value("state", std::string("never"));
        // A failed channel shows its code, as in "failed -5", while the class further down uses
        // the bare state, "q-failed", so the style doesn't depend on the code.
        const std::string quality =
            state == "failed" ? "failed " + std::to_string(entry.value("rc", 0)) : state;
        const std::string name = Field(entry, "name");
        rows += "<div id=\"" + HtmlEscaped(row_id) + Field(entry, "channel") +
                "\" class=\"row\"><span></span><span>" + Field(entry, "channel") +
                "</span><span class=\"name\" title=\"" + name + "\">" + name + "</span><span>" +
                Field(entry, "area") + "</span><span>" + Field(entry, "address") + "</span><span>" +
                Field(entry, "type") + "</span><span class=\"value\">" +
                HtmlEscaped(ValueText(entry.value("value", Json()))) +
                "</span><span class=\"age\">" + AgeText(entry.value("age_ms", Json())) +
                "</span><span><span class=\"quality q-" + HtmlEscaped(state) + "\">" +
                HtmlEscaped(quality) + "</span></span><span class=\"write\"></span></div>\n";
    }
    return rows;
}

// Without "cycle" in the stats the dashes and "connecting" stay. With it the connection text names
// the cycle but keeps the class "down", as no event stream is running yet.
std::string RenderPage(const std::string& page, const Json& channels, const Json& stats) {
    std::string out = page;
    Replace(out, kRows, "<div id=\"channel-rows\">\n" + ChannelRowsHtml(channels) + "</div>");
    if (stats.contains("cycle")) {
        const std::string cycle = stats["cycle"].dump();
        Replace(out, "<span id=\"connection\" class=\"down\">connecting</span>",
                "<span id=\"connection\" class=\"down\">values of cycle " + cycle +
                    " as the page was sent</span>");
        Replace(out, "<td id=\"stat-cycle\">-</td>", "<td id=\"stat-cycle\">" + cycle + "</td>");
        Replace(out, "<td id=\"stat-requests\">-</td>",
                "<td id=\"stat-requests\">" + stats.value("requests", Json(0)).dump() + "</td>");
    }
    return out;
}

} // namespace fieldlink_serve

namespace fieldlink_serve {

// A template without the section is returned unchanged, and so is the page for an empty list,
// since front() below needs a device.
std::string RenderPage(const std::string& page, const std::vector<RenderedDevice>& devices) {
    const size_t start = page.find(kSectionStart);
    const size_t end = page.find(kSectionEnd, start);
    if (devices.empty() || start == std::string::npos || end == std::string::npos) {
        return page;
    }
    // the line's figures: its devices' added up
    Json line{{"cycle", 0}, {"requests", 0}};
    // The highest cycle and the sum of the requests: devices at cycle 10 with 120 requests and
    // cycle 12 with 80 give 12 and 200.
    for (const auto& device : devices) {
        if (device.stats.contains("cycle")) {
            line["cycle"] =
                std::max(line["cycle"].get<int64_t>(), device.stats["cycle"].get<int64_t>());
            line["requests"] =
                line["requests"].get<int64_t>() + device.stats["requests"].get<int64_t>();
        }
    }
    // An empty object makes the last call leave the figures' placeholders in place until the first
    // device has published.
    if (!devices.front().stats.contains("cycle")) {
        line = Json::object();
    }
    const std::string empty = page.substr(start, end + kSectionEnd.size() - start);
    std::string copies;
    for (size_t i = 1; i < devices.size(); ++i) {
        // a copy without the first section's ids; the script replaces it
        std::string section = empty;
        // The ids must stay unique in the page, so a copy loses them, and its rows get a prefix of
        // their own: "d1-ch-" for the second device, "d2-ch-" for the third.
        Replace(section, kSectionStart, "<section class=\"device rendered\">");
        Replace(section, " id=\"write-answer\"", "");
        Replace(section, " id=\"channels\"", "");
        Replace(section, kRows,
                "<div class=\"channel-rows\">\n" +
                    ChannelRowsHtml(devices[i].channels, "d" + std::to_string(i) + "-ch-") +
                    "</div>");
        LabelSection(section, devices[i].summary);
        copies += "\n  " + section;
    }
    // The first section keeps its ids and its empty rows element, which the RenderPage call at the
    // end looks for.
    std::string first = empty;
    LabelSection(first, devices.front().summary);
    std::string out =
        page.substr(0, start) + first + copies + page.substr(end + kSectionEnd.size());
    return RenderPage(out, devices.front().channels, line);
}

} // namespace fieldlink_serve
