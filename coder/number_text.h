#pragma once

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace OrvaDrivers {

// The shortest decimal text that reads back as the same number ("7", "2.5",
// "0.1", "-123", "1e+20"), with a point whatever the host's locale; false for
// a number that has no decimal text (NaN, infinities).
inline bool ShortestNumberText(double number, std::string& text) {
    if (!std::isfinite(number)) {
        return false;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (int digits = 1; digits <= 17; ++digits) {
        out.str(std::string());
        out.precision(digits);
        out << number;
        std::istringstream in(out.str());
        in.imbue(std::locale::classic());
        double back = 0.0;
        in >> back;
        if (back == number) {
            break;
        }
    }
    text = out.str();
    return true;
}

} // namespace OrvaDrivers
