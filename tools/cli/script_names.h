#pragma once

// The database variables a script command text names, found before the text
// goes to the driver: the ones it reads into (created when no --var declares
// them, so that their values are not thrown away) and the ones a write takes
// its values from (which must exist).

#include <string>
#include <vector>

#include "host/datatype.h"

namespace fieldlink_cli {

struct ScriptNames {
    struct Output {
        std::string name;
        DATATYPE type = DT_INT; // DF and DUB items: double; readblock tables: text
    };
    std::vector<Output> outputs;
    std::vector<std::string> inputs; // value items that are not numbers
    // Every value a write sends, as its item names it: checked against the
    // item's type before anything goes out.
    struct Written {
        std::string type;  // WUB, DF, BT03, ...; a block: "[WUB][DF]"
        std::string value; // a number as written, or a variable's name
    };
    std::vector<Written> written;
};

// Cuts the text into commands as the driver does (blanks dropped, a command
// ends at ')', ';' separates argument lists) and collects the names of every
// read, write and link command.
ScriptNames FindScriptNames(const std::string& text);

} // namespace fieldlink_cli
