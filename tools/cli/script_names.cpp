/*
 * Scans a command text and lists the names its reads fill, the names its writes draw on, and each
 * written value with its type name. FindScriptNames drops blanks, cuts the text at ')' and ';',
 * and passes each argument list with its upper-cased command word to a Collector, which appends to
 * one shared ScriptNames. The Collector splits the list at commas and picks a handler by the word,
 * because names, types and counts sit at different positions. Unknown words and lists too short
 * for their command add nothing.
 */
#include "tools/cli/script_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tools/devicefile/type_names.h"

namespace fieldlink_cli {

namespace {

// Empty pieces are dropped, so "a,,b" gives a and b, and later items move up one position; the
// handlers index the list after that shift.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // start equals size() after a trailing separator; substr still accepts that position and gives
    // an empty piece, while one further would throw.
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        const std::string piece =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

// The whole text has to parse: "1.5" and "1e3" are numbers, "8a" is a name. Empty text needs its
// own check, since strtod stops at the terminator there too.
bool IsNumber(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// The value type a read item of this type name stores.
DATATYPE ItemType(const std::string& type) {
    const std::string upper = fieldlink_tools::Upper(type);
    return upper == "DF" || upper == "DUB" ? DT_DOUBLE : DT_INT;
}

// tag08 with count 3: tag08, tag09, tag10; nothing for a name without a
// trailing number, or for a count that is not a number.
std::vector<std::string> CountedNames(const std::string& first, const std::string& count_text) {
    // Walks back over the trailing digits: tag08 stops at 3, leaving the prefix "tag" and a width
    // of 2. A name of digits alone has no prefix and is refused.
    size_t digits = first.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(first[digits - 1])) != 0) {
        --digits;
    }
    std::vector<std::string> names;
    if (digits == first.size() || digits == 0 || !IsNumber(count_text)) {
        return names;
    }
    const long count = std::strtol(count_text.c_str(), nullptr, 10);
    // Base 10 is given explicitly so that the leading zero of 08 does not make it octal.
    const long start = std::strtol(first.c_str() + digits, nullptr, 10);
    const int width = static_cast<int>(first.size() - digits);
    // The width is only a minimum: tag99 with count 2 gives tag99 and tag100. The limit of 10000
    // bounds the list for a huge count; zero or a negative count gives no names.
    for (long i = 0; i < count && i < 10000; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%0*ld", width, start + i);
        names.push_back(first.substr(0, digits) + number);
    }
    return names;
}

// Keeps a reference to the result, so the ScriptNames must outlive it. Names are appended in text
// order and repeats stay in the lists.
class Collector {
public:
    explicit Collector(ScriptNames& names) : names_(names) {}

    void Command(const std::string& word, const std::string& arguments) {
        const std::vector<std::string> items = Split(arguments, ',');
        if (word == "READ" || word == "WRITE") {
            Single(word == "READ", items);
        } else if (word == "READP" || word == "WRITEP") {
            List(word == "READP", items);
        } else if (word == "READPV" || word == "WRITEPV") {
            Counted(word == "READPV", items);
        } else if (word == "READBLOCK" || word == "WRITEBLOCK") {
            Block(word == "READBLOCK", items);
        } else if (word.rfind("GETCOMMPARA", 0) == 0 || word.rfind("GETADDRESS", 0) == 0) {
            // Matched by prefix, so the word may carry a suffix; each item is a variable that
            // receives an integer.
            for (const auto& item : items) {
                Out(item, DT_INT);
            }
        } else if (word.rfind("SETCOMMPARA", 0) == 0 || word.rfind("SETADDRESS", 0) == 0) {
            for (const auto& item : items) {
                In(item);
            }
        }
    }

private:
    void Out(const std::string& name, DATATYPE type) {
        if (!name.empty() && !IsNumber(name)) {
            names_.outputs.push_back({name, type});
        }
    }
    void In(const std::string& name) {
        if (!name.empty() && !IsNumber(name)) {
            names_.inputs.push_back(name);
        }
    }
    // area, address, TYPE=name
    void Single(bool read, const std::vector<std::string>& items) {
        if (items.size() < 3) {
            return;
        }
        // "DF=level" splits into the type DF and the name level; an item without '=' is ignored.
        const size_t equals = items[2].find('=');
        if (equals == std::string::npos) {
            return;
        }
        const std::string value = items[2].substr(equals + 1);
        if (read) {
            Out(value, ItemType(items[2].substr(0, equals)));
        } else {
            In(value);
            // In skips a literal number, but it is recorded here all the same, so that its value
            // can be checked against the type.
            names_.written.push_back({items[2].substr(0, equals), value});
        }
    }
    // area, address, TYPE, N, v1..vN [, rc]
    void List(bool read, const std::vector<std::string>& items) {
        if (items.size() < 5 || !IsNumber(items[3])) {
            return;
        }
        const size_t count = static_cast<size_t>(std::strtol(items[3].c_str(), nullptr, 10));
        for (size_t i = 4; i < items.size(); ++i) {
            // With N = 2, items 4 and 5 are values and item 6 falls past the count, so it is an
            // output even in a write.
            if (i - 4 >= count) {
                Out(items[i], DT_INT); // the result code
            } else if (read) {
                Out(items[i], ItemType(items[2]));
            } else {
                In(items[i]);
                names_.written.push_back({items[2], items[i]});
            }
        }
    }
    // area, address, TYPE, N, first [, rc]
    void Counted(bool read, const std::vector<std::string>& items) {
        if (items.size() < 5) {
            return;
        }
        for (const auto& name : CountedNames(items[4], items[3])) {
            if (read) {
                Out(name, ItemType(items[2]));
            } else {
                In(name);
                names_.written.push_back({items[2], name});
            }
        }
        // One item stands for all N names, so the result code has a fixed position and is
        // collected even when CountedNames returns nothing.
        if (items.size() > 5) {
            Out(items[5], DT_INT);
        }
    }
    // area, address, [T1][T2]..., N, table [, rc]
    void Block(bool read, const std::vector<std::string>& items) {
        if (items.size() < 5) {
            return;
        }
        if (read) {
            // The whole block goes into one text variable, whatever types the third item lists.
            Out(items[4], DT_TEXT);
        } else {
            In(items[4]);
            names_.written.push_back({items[2], items[4]});
        }
        if (items.size() > 5) {
            Out(items[5], DT_INT);
        }
    }

    ScriptNames& names_;
};

} // namespace

ScriptNames FindScriptNames(const std::string& text) {
    std::string clean;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0 || c == '\r' || c == '\n') {
            clean.push_back(c);
        }
    }
    ScriptNames names;
    Collector collector(names);
    // A last command without its ')' still comes out as a piece and is collected like the others.
    for (const auto& piece : Split(clean, ')')) {
        const size_t open = piece.find('(');
        if (open == std::string::npos) {
            continue;
        }
        const std::string word = fieldlink_tools::Upper(piece.substr(0, open));
        // One word serves several lists: READ(A,1,WUB=x;A,2,DF=y) runs Command twice, giving x as
        // an integer and y as a double.
        for (const auto& arguments : Split(piece.substr(open + 1), ';')) {
            collector.Command(word, arguments);
        }
    }
    return names;
}

} // namespace fieldlink_cli
