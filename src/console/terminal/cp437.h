// Code page 437 glyphs and their Unicode code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace countylog {

// The glyph of a code, codes 1..31 and 127 included; 0 and 255 show as a blank.
char32_t Cp437ToUnicode(std::uint8_t code);
// The code whose glyph is that character (ASCII as itself); nullopt when none has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace countylog
