/*
 * Makes texts fit to show on a terminal or put in a spreadsheet cell. ControlAt recognises a
 * control character and its length in bytes; HasControlCharacter and TerminalText both rely on it,
 * so they agree on what counts. FormulaSafe is separate and looks only at how a cell begins.
 */
#include "tools/devicefile/terminal_text.h"

namespace fieldlink_tools {

namespace {

// Bytes of a control character starting at `at`: 1 or 2 (a C1 control as
// UTF-8), 0 when there is none.
size_t ControlAt(const std::string& text, size_t at) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test,
    // turning all accented text into controls.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) {
        return 1;
    }
    if (byte == 0xc2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        return next >= 0x80 && next <= 0x9f ? 2 : 0;
    }
    return 0;
}

void AppendEscape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

} // namespace

bool HasControlCharacter(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (ControlAt(text, i) != 0) {
            return true;
        }
    }
    return false;
}

std::string TerminalText(const std::string& text) {
    if (!HasControlCharacter(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t control = ControlAt(text, i);
        if (control == 0) {
            out += text[i];
            continue;
        }
        for (size_t k = 0; k < control; ++k) {
            AppendEscape(out, static_cast<unsigned char>(text[i + k]));
        }
        // The loop adds one itself, so a two-byte control needs just one more step.
        i += control - 1;
    }
    return out;
}

std::string FormulaSafe(const std::string& cell) {
    const size_t first = cell.find_first_not_of("\t\r");
    if (first == std::string::npos) {
        return cell;
    }
    const char lead = cell[first];
    // The apostrophe goes before the whole cell, ahead of any tabs. A negative number such as "-5"
    // gets one too, so this suits text cells only.
    return lead == '=' || lead == '+' || lead == '-' || lead == '@' ? "'" + cell : cell;
}

} // namespace fieldlink_tools
