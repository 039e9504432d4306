// COU.DAT records built byte by byte, independently of the program's own record code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace countylog::testing {

// A fixed-width field as the log holds it: the first `width` bytes, blanks after.
inline std::string Field(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, std::min(text.size(), width)));
  field.resize(width, ' ');
  return field;
}

// One 58-byte record: county 25, callsign 8, city 20, band int16 little-endian, mode 3.
inline std::string Record(std::string_view county, std::string_view callsign, std::string_view city,
                          int band, std::string_view mode) {
  const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(band));
  std::string record = Field(county, 25) + Field(callsign, 8) + Field(city, 20);
  record += static_cast<char>(bits & 0xFF);
  record += static_cast<char>(bits >> 8);
  record += Field(mode, 3);
  return record;
}

}  // namespace countylog::testing
