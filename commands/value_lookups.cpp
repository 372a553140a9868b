/*
 * Turns the items of a command into addresses and values, and writes results back to host
 * variables. The database is asked for the type of a name first, and that type selects the
 * accessor; a name it does not know is read as a literal. An unknown type also covers a null
 * database, so the typed branches can use the pointer without another test. ReadNumber builds on
 * GetValue and relies on it leaving the number alone when nothing could be read.
 */
#include <cmath>
#include <limits>

#include "commands/command_parser_base.h"
#include "commands/round_to_int.h"
#include "commands/text_scan.h"
#include "host/IDevRtdbCtrl.h"
#include "regmap/data_type_codes.h"
#include "regmap/plc_config.h"

namespace OrvaDrivers {

namespace {

// DT_UNKNOWN when there is no database or it knows no such variable.
DATATYPE TypeOf(IDevRtdbCtrl* rtdb, const std::string& name) {
    DATATYPE type = DT_UNKNOWN;
    if (rtdb != nullptr) {
        rtdb->GetValueTypeByName(name.c_str(), type);
    }
    return type;
}

} // namespace

int CommandParserBase::GetAddress(const std::string& text, int area) {
    const PlcConfig* conf = plc_conf();
    if (conf == nullptr || !conf->has_area(area)) {
        // The area is checked before the text is looked at, so an unknown area gives this code
        // even for a valid address.
        return kParseUnknownArea;
    }
    switch (TypeOf(rtdb, text)) {
    case DT_DOUBLE: {
        double value = 0.0;
        rtdb->GetValueByName(text.c_str(), value);
        return ToInt(value);
    }
    case DT_TEXT: {
        std::string value;
        rtdb->GetValueByName(text.c_str(), value);
        return LeadingInt(value);
    }
    case DT_INT: {
        int value = 0;
        rtdb->GetValueByName(text.c_str(), value);
        return value;
    }
    default:
        // Not a variable, so the text itself is the address: "12" gives 12, and a text without
        // leading digits gives 0.
        return LeadingInt(text);
    }
}

int CommandParserBase::GetDataBaseType(int code) {
    if (code == kCodeFloat) {
        return DT_DOUBLE;
    }
    if (code == kCodeText) {
        return DT_TEXT;
    }
    // GetValue treats DT_UNKNOWN as no expectation, so for the remaining codes a variable of any
    // type is accepted.
    return DT_UNKNOWN;
}

int CommandParserBase::GetValue(const std::string& text, int expected_type, double& value,
                                std::string& value_text) {
    const DATATYPE type = TypeOf(rtdb, text);
    // A variable of another type than expected is taken as literal text. With DT_TEXT expected and
    // an integer variable "a", value_text becomes "a" and not the variable's number.
    if (expected_type != DT_UNKNOWN && expected_type != type) {
        LeadingDouble(text, value);
        value_text = text;
        return 0;
    }
    switch (type) {
    case DT_INT: {
        int number = 0;
        // The result of GetValue is 0 either way, so a failed read shows only in value keeping
        // what the caller put there.
        if (rtdb->GetValueByName(text.c_str(), number) >= 0) {
            value = number;
        }
        break;
    }
    case DT_DOUBLE: {
        double number = 0.0;
        if (rtdb->GetValueByName(text.c_str(), number) >= 0) {
            value = number;
        }
        break;
    }
    case DT_TEXT:
        rtdb->GetValueByName(text.c_str(), value_text);
        LeadingDouble(value_text, value);
        break;
    default:
        LeadingDouble(text, value);
        value_text = text;
        break;
    }
    return 0;
}

bool CommandParserBase::ReadNumber(const std::string& item, double& value,
                                   std::string& value_text) {
    // An item that is neither a variable nor a number is refused rather than
    // taking a value it does not name.
    double number = std::numeric_limits<double>::quiet_NaN();
    // NaN marks "nothing read". "12abc" replaces it with 12 and passes, "abc" leaves it and is
    // refused. value_text may have changed even when the item is refused.
    GetValue(item, DT_UNKNOWN, number, value_text);
    if (std::isnan(number)) {
        return false;
    }
    value = number;
    return true;
}

bool CommandParserBase::ReadNumber(const std::string& item, double& value) {
    std::string text;
    return ReadNumber(item, value, text);
}

int CommandParserBase::SetValue(const std::string& name, double value, const std::string& text) {
    switch (TypeOf(rtdb, name)) {
    case DT_DOUBLE:
        rtdb->SetValueByName(name.c_str(), value);
        break;
    case DT_TEXT: {
        // The database takes the text by non-const reference, so the caller's constant string
        // needs a copy.
        std::string copy = text;
        rtdb->SetValueByName(name.c_str(), copy);
        break;
    }
    case DT_INT:
        rtdb->SetValueByName(name.c_str(), static_cast<int>(ToInt(value)));
        break;
    // A name that is no variable is skipped silently, and the caller still gets 0.
    default:
        break;
    }
    return 0;
}

int32_t CommandParserBase::ToInt(double value) {
    return RoundToInt32(value);
}

} // namespace OrvaDrivers
