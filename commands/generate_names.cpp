#include "commands/command_parser_base.h"

namespace OrvaDrivers {

namespace {

// Longest name a generated entry may have.
constexpr size_t kMaxNameLength = 1023;

// Adds one to a run of decimal digits; the run grows by a digit on carry-out.
void Increment(std::string& digits) {
    for (size_t i = digits.size(); i > 0; --i) {
        if (digits[i - 1] != '9') {
            ++digits[i - 1];
            return;
        }
        digits[i - 1] = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

int CommandParserBase::GenerateNames(const std::string& first, std::vector<std::string>& names,
                                     int count) {
    const size_t last_other = first.find_last_not_of("0123456789");
    // A name of digits only has no prefix to count from.
    const size_t digits_at = last_other == std::string::npos ? 0 : last_other + 1;
    if (digits_at == 0 || digits_at == first.size() || count < 1) {
        names.clear();
        return 0;
    }
    const std::string prefix = first.substr(0, digits_at);
    // Counting on the digit text keeps the width (zero padding) and cannot overflow.
    std::string number = first.substr(digits_at);
    names.resize(static_cast<size_t>(count));
    for (std::string& name : names) {
        name = prefix;
        name += number;
        if (name.size() > kMaxNameLength) {
            name.resize(kMaxNameLength);
        }
        Increment(number);
    }
    return static_cast<int>(names.size());
}

} // namespace OrvaDrivers
