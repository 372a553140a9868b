#pragma once

#include <string>
#include <vector>

namespace OrvaDrivers {

// Removes blanks, tabs, vertical tabs and form feeds; line breaks stay.
std::string CleanCommandText(const char* text);

// Cuts a cleaned text into single commands: one per ')' (a last one without
// it gets one), pieces without '(' dropped, and argument lists holding ';'
// expanded into one command per piece. Replaces what commands held.
void CutIntoCommands(const std::string& text, std::vector<std::string>& commands);

} // namespace OrvaDrivers
