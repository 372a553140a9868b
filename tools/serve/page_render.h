#pragma once

// The page as the server sends it: the template with the channel table and
// the line statistics of the current snapshot filled in, so that a reader
// without scripts, a quick screenshot or curl sees today's values. The page's
// script then takes the table over and updates it from the event stream.

#include <string>

#include "tools/devicefile/device_file.h"

namespace fieldlink_serve {

// `page` is index.html; `channels` as /api/channels answers, `stats` as
// /api/stats. The page unchanged when it has no place for the rows.
std::string RenderPage(const std::string& page, const fieldlink_tools::Json& channels,
                       const fieldlink_tools::Json& stats);

// One row per channel, as the page's script draws them.
std::string ChannelRowsHtml(const fieldlink_tools::Json& channels);

// Text made safe inside HTML elements and attribute values.
std::string HtmlEscaped(const std::string& text);

} // namespace fieldlink_serve
