/*
 * Translates between the numeric codes for data types, access modes and stored value types and the
 * short names people read and write. The reverse lookups for access and value types, and for bit
 * types, try each candidate through the forward function, so a name is defined in one place.
 * Forward functions answer unknown codes with an empty or generic text; reverse ones answer with
 * -1 or false.
 */
#include "tools/devicefile/type_names.h"

#include <cctype>
#include <cstdio>

#include "regmap/data_type_codes.h"

namespace fieldlink_tools {

namespace {

using namespace OrvaDrivers;

struct NamedCode {
    const char* name;
    int code;
    const char* meaning;
};

constexpr NamedCode kNamedCodes[] = {
    {"BIT", kCodeBitOfBitArea, "coil or input"},
    {"BUB", kCodeU8, "8-bit unsigned"},
    {"BB", kCodeS8, "8-bit signed"},
    {"BD", kCodeBcd8, "8-bit BCD"},
    {"WUB", kCodeU16, "16-bit unsigned"},
    {"WB", kCodeS16, "16-bit signed"},
    {"WD", kCodeBcd16, "16-bit BCD"},
    {"DUB", kCodeU32, "32-bit unsigned"},
    {"DB", kCodeS32, "32-bit signed"},
    {"DD", kCodeBcd32, "32-bit BCD"},
    {"DF", kCodeFloat, "32-bit float"},
    {"STR", kCodeText, "text"},
};

constexpr int kBitNames = 32;

} // namespace

std::string Upper(const std::string& text) {
    std::string out;
    for (char c : text) {
        // toupper is undefined for negative values other than EOF, hence the cast through unsigned
        // char.
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

std::string TypeName(int code) {
    // Codes 0 to 31 are named by number, always with two digits: 5 gives "BT05". This test comes
    // before the table, so a table entry with a code in that range would never supply the name.
    if (code >= 0 && code < kBitNames) {
        char name[8];
        std::snprintf(name, sizeof name, "BT%02d", code);
        return name;
    }
    for (const auto& entry : kNamedCodes) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return std::string();
}

// Case does not matter but the digits do: "bt05" gives 5, while "BT5" matches nothing and gives
// -1.
int TypeCode(const std::string& name) {
    const std::string upper = Upper(name);
    for (int code = 0; code < kBitNames; ++code) {
        if (TypeName(code) == upper) {
            return code;
        }
    }
    for (const auto& entry : kNamedCodes) {
        if (upper == entry.name) {
            return entry.code;
        }
    }
    return -1;
}

std::string TypeMeaning(int code) {
    if (code >= 0 && code <= kCodeLastBit) {
        return "bit " + std::to_string(code);
    }
    for (const auto& entry : kNamedCodes) {
        if (entry.code == code) {
            return entry.meaning;
        }
    }
    // An unknown code still yields a text to show, unlike TypeName, which returns an empty one.
    return "code " + std::to_string(code);
}

std::string AccessName(int access) {
    switch (access) {
    case 0:
        return "ro";
    case 1:
        return "wo";
    case 2:
        return "rw";
    default:
        return std::string();
    }
}

int AccessCode(const std::string& name) {
    // The range must stay within the codes AccessName knows: past them it returns an empty text,
    // which an empty name would match. Unlike TypeCode, this compares case exactly, so "RW" gives
    // -1.
    for (int access = 0; access <= 2; ++access) {
        if (AccessName(access) == name) {
            return access;
        }
    }
    return -1;
}

DATATYPE DefaultValueType(int code) {
    if (code == kCodeText) {
        return DT_TEXT;
    }
    // A 32-bit unsigned value can reach 4294967295, beyond a signed 32-bit integer, while a double
    // holds it exactly. Eight BCD digits end at 99999999 and need no such room.
    if (code == kCodeFloat || code == kCodeU32) {
        return DT_DOUBLE;
    }
    return DT_INT;
}

std::string ValueTypeName(DATATYPE type) {
    switch (type) {
    case DT_INT:
        return "int";
    case DT_DOUBLE:
        return "double";
    case DT_TEXT:
        return "text";
    default:
        return "unknown";
    }
}

// On false, type keeps what the caller put there. "unknown" is not accepted, as it is no
// candidate's name.
bool ValueTypeOf(const std::string& name, DATATYPE& type) {
    for (DATATYPE candidate : {DT_INT, DT_DOUBLE, DT_TEXT}) {
        if (ValueTypeName(candidate) == name) {
            type = candidate;
            return true;
        }
    }
    return false;
}

} // namespace fieldlink_tools
