// Texts are byte strings of code page 437; every rule here works on unsigned bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace countylog {

using Text = std::string;

enum class Order { Less, Equal, Greater };

// Copies the first field.size() bytes of text into field, blanks after a shorter text.
void StoreFixed(std::span<char> field, std::string_view text);
// The whole field, trailing blanks included.
Text FieldText(std::span<const char> field);
// Byte-wise unsigned comparison; a proper prefix is the smaller text.
Order CompareText(std::string_view a, std::string_view b);
// a..z become A..Z; every other byte stays.
Text UpperCase(std::string_view text);
// Drops the run of code-32 blanks at the end.
Text TrimRight(std::string_view text);
// 1-based position of the first occurrence of pattern, 0 when absent or text empty.
int FindText(std::string_view text, std::string_view pattern);

}  // namespace countylog
