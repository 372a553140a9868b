#pragma once

#include <cstdint>
#include <string>

namespace OrvaDrivers {

// Bounded readers of command texts: they look only at the string's own bytes.

// Whole-text comparison without regard to letter case.
bool EqualsNoCase(const std::string& text, const char* word);
// Whether text begins with prefix, without regard to letter case.
bool StartsWithNoCase(const std::string& text, const char* prefix);

// The leading decimal integer (blanks and a sign allowed before it), 0 when
// there is none; saturates at the 32-bit range.
int32_t LeadingInt(const std::string& text);

// The leading floating-point number; false, and value untouched, when there
// is none.
bool LeadingDouble(const std::string& text, double& value);

} // namespace OrvaDrivers
