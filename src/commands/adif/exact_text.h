// A stored field's bytes as printable ASCII and back, exactly: for the APP_COUNTYLOG_ fields,
// which carry a record through ADIF to this program again.
#pragma once

#include <string>
#include <string_view>

namespace countylog {

// ASCII 32 to 126 as itself, a backslash as "\\", every other byte as \xHH (upper-case hex).
std::string ExactText(std::string_view bytes);
// The same after `to`.
void AddExactText(std::string& to, std::string_view bytes);

// The bytes again. A backslash that starts neither escape stands for itself, as in a file
// written before the escape.
std::string FromExactText(std::string_view text);

}  // namespace countylog
