#pragma once

// The page as the server sends it: the template with the channel table and
// the line statistics of the current snapshot filled in, so that a reader
// without scripts, a quick screenshot or curl sees today's values. The page's
// script then takes the table over and updates it from the event stream.

#include <string>
#include <vector>

#include "tools/devicefile/device_file.h"

namespace fieldlink_serve {

// `page` is index.html; `channels` as /api/channels answers, `stats` as
// /api/stats. The page unchanged when it has no place for the rows.
std::string RenderPage(const std::string& page, const fieldlink_tools::Json& channels,
                       const fieldlink_tools::Json& stats);

// One device of several, as the API gives it.
struct RenderedDevice {
    fieldlink_tools::Json summary;  // as /api/devices lists it
    fieldlink_tools::Json channels; // as /api/devices/NAME/channels
    fieldlink_tools::Json stats;    // as /api/devices/NAME/stats
};
// The page with a section per device, each headed by its name, station and
// state: the first is the page's own, the others copies of it.
std::string RenderPage(const std::string& page, const std::vector<RenderedDevice>& devices);

// One row per channel, as the page's script draws them, with ids `row_id`N.
std::string ChannelRowsHtml(const fieldlink_tools::Json& channels,
                            const std::string& row_id = "ch-");

// Text made safe inside HTML elements and attribute values.
std::string HtmlEscaped(const std::string& text);

} // namespace fieldlink_serve
