#pragma once

// Names of data type codes, channel access and value types in device files.

#include <string>

#include "host/datatype.h"

namespace fieldlink_tools {

// "BT00".."BT31", "BIT" (one coil or input), "BUB", "BB", "BD", "WUB", "WB",
// "WD", "DUB", "DB", "DD", "DF", "STR"; empty for a code without a name.
std::string TypeName(int code);
// The code of a name above (any case), or -1.
int TypeCode(const std::string& name);
// The text in capitals (ASCII), for names compared without regard to case.
std::string Upper(const std::string& text);
// Short meaning for tables and help: "16-bit unsigned", "bit 3", ...
std::string TypeMeaning(int code);

// "ro", "wo", "rw" for 0, 1, 2; empty otherwise.
std::string AccessName(int access);
int AccessCode(const std::string& name); // -1 when unknown

// How the tools' database keeps a channel of this code: texts as text, floats
// and 32-bit unsigned values as doubles (so that they keep their sign), the
// rest as integers.
DATATYPE DefaultValueType(int code);
std::string ValueTypeName(DATATYPE type); // "int", "double", "text"
bool ValueTypeOf(const std::string& name, DATATYPE& type);

} // namespace fieldlink_tools
