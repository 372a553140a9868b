#include "commands/command_splitter.h"

#include <cctype>

namespace OrvaDrivers {

namespace {

// Appends name(piece) for every ';' piece of the argument list. A ';' ending
// the list adds no empty piece; a nameless list keeps only its last piece.
void ExpandCommand(const std::string& command, std::vector<std::string>& commands) {
    const size_t open = command.find('(');
    if (open == std::string::npos) {
        return;
    }
    const std::string name = command.substr(0, open);
    const size_t close = command.find(')', open + 1);
    const std::string args =
        command.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    size_t begin = 0;
    while (true) {
        const size_t semicolon = args.find(';', begin);
        const bool last = semicolon == std::string::npos || semicolon + 1 == args.size();
        const size_t end = semicolon == std::string::npos ? args.size() : semicolon;
        if (last || !name.empty()) {
            commands.push_back(name + '(' + args.substr(begin, end - begin) + ')');
        }
        if (last) {
            return;
        }
        begin = semicolon + 1;
    }
}

} // namespace

std::string CleanCommandText(const char* text) {
    std::string cleaned;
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
            ExpandCommand(text.substr(begin, end - begin) + ')', commands);
        }
        begin = end + 1;
    }
}

} // namespace OrvaDrivers
