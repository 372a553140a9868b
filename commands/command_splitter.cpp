#include "commands/command_splitter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace OrvaDrivers {

namespace {

// Appends name(piece) for every ';' piece of the argument list of the command
// text[begin, end) (a command up to, without, its ')'). A ';' ending the list
// adds no empty piece; a nameless list keeps only its last piece.
void ExpandCommand(const std::string& text, size_t begin, size_t end,
                   std::vector<std::string>& commands) {
    // searches stay inside the piece, so that the whole cut stays linear
    const char* base = text.data();
    const char* open = std::find(base + begin, base + end, '(');
    if (open == base + end) {
        return;
    }
    const auto name_size = static_cast<size_t>(open - (base + begin));
    const char* piece = open + 1;
    while (true) {
        const char* semicolon = std::find(piece, base + end, ';');
        const bool last = semicolon == base + end || semicolon + 1 == base + end;
        if (last || name_size != 0) {
            std::string command;
            command.reserve(name_size + static_cast<size_t>(semicolon - piece) + 2);
            command.append(base + begin, name_size).push_back('(');
            command.append(piece, semicolon).push_back(')');
            commands.push_back(std::move(command));
        }
        if (last) {
            return;
        }
        piece = semicolon + 1;
    }
}

} // namespace

std::string CleanCommandText(const char* text) {
    std::string cleaned;
    cleaned.reserve(std::strlen(text));
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isspace(c) == 0 || c == '\r' || c == '\n') {
            cleaned.push_back(*p);
        }
    }
    return cleaned;
}

void CutIntoCommands(const std::string& text, std::vector<std::string>& commands) {
    commands.clear();
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t close = text.find(')', begin);
        const size_t end = close == std::string::npos ? text.size() : close;
        if (end > begin) {
            ExpandCommand(text, begin, end, commands);
        }
        begin = end + 1;
    }
}

} // namespace OrvaDrivers
