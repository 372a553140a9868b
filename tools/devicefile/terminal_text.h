#pragma once

// Texts from stations and device files shown on a terminal or put in a
// spreadsheet: neither may take them for commands.

#include <string>

namespace fieldlink_tools {

// True for the C0 controls, DEL, and the C1 controls as UTF-8 (U+0080 to
// U+009F), which terminals act on.
bool HasControlCharacter(const std::string& text);

// The text with every such character as an escape a person can read:
// "\x1b[2J" for ESC [ 2 J, "\xc2\x9b" for U+009B.
// Texts without any come back as they are.
std::string TerminalText(const std::string& text);

// A text cell a spreadsheet will not run as a formula: one starting with
// =, +, - or @ (or a tab or carriage return before them) gets a leading
// apostrophe.
std::string FormulaSafe(const std::string& cell);

} // namespace fieldlink_tools
