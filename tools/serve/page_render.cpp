/*
 * Turns a snapshot of channels and statistics into HTML and puts it into a page template.
 * RenderPage copies the template and swaps exact placeholder strings for filled ones, taking the
 * table rows from ChannelRowsHtml. Text from the snapshot is escaped on its way into a row, and a
 * placeholder the template lacks is skipped without an error.
 */
#include "tools/serve/page_render.h"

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
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_float()) {
        return fieldlink_tools::NumberText(value.get<double>());
    }
    // Integers and booleans are left here, and their JSON form is already the text to show.
    return value.dump();
}

std::string AgeText(const Json& age) {
    if (!age.is_number()) {
        return "-";
    }
    const double seconds = age.get<double>() / 1000.0;
    char text[32];
    // 2340 ms gives "2.3 s" and 12600 ms gives "13 s". The format is picked before rounding, so
    // 9990 ms shows as "10.0 s".
    std::snprintf(text, sizeof text, seconds < 10.0 ? "%.1f s" : "%.0f s", seconds);
    return text;
}

// The result is already escaped, so callers must not escape it again. A missing key gives empty
// text.
std::string Field(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end()) {
        return std::string();
    }
    // dump() would put quotes around a string, so strings are fetched directly.
    return HtmlEscaped(found->is_string() ? found->get<std::string>() : found->dump());
}

// Changes the first match only, and the template must hold `what` character for character.
void Replace(std::string& page, const std::string& what, const std::string& with) {
    const size_t at = page.find(what);
    if (at != std::string::npos) {
        page.replace(at, what.size(), with);
    }
}

} // namespace

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the '&' of an entity just written is not escaped again: "<b&"
    // becomes "&lt;b&amp;".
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

std::string ChannelRowsHtml(const Json& channels) {
    std::string rows;
    for (const auto& entry : channels) {
        const std::string state = entry.value("state", std::string("never"));
        // A failure with rc -5 reads "failed -5", while the CSS class below is built from the bare
        // state and stays "q-failed".
        const std::string quality =
            state == "failed" ? "failed " + std::to_string(entry.value("rc", 0)) : state;
        const std::string name = Field(entry, "name");
        rows += "<div id=\"ch-" + Field(entry, "channel") + "\" class=\"row\"><span></span><span>" +
                Field(entry, "channel") + "</span><span class=\"name\" title=\"" + name + "\">" +
                name + "</span><span>" + Field(entry, "area") + "</span><span>" +
                Field(entry, "address") + "</span><span>" + Field(entry, "type") +
                "</span><span class=\"value\">" +
                HtmlEscaped(ValueText(entry.value("value", Json()))) +
                "</span><span class=\"age\">" + AgeText(entry.value("age_ms", Json())) +
                "</span><span><span class=\"quality q-" + HtmlEscaped(state) + "\">" +
                HtmlEscaped(quality) + "</span></span><span class=\"write\"></span></div>\n";
    }
    return rows;
}

std::string RenderPage(const std::string& page, const Json& channels, const Json& stats) {
    std::string out = page;
    Replace(out, "<div id=\"channel-rows\"></div>",
            "<div id=\"channel-rows\">\n" + ChannelRowsHtml(channels) + "</div>");
    // Without a cycle there are no figures to show, and the template's "connecting" and "-" stay.
    if (stats.contains("cycle")) {
        const std::string cycle = stats["cycle"].dump();
        // The class stays "down" because these values come from a snapshot, not from a connected
        // stream.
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
