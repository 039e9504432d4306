// A record's fields as the commands show and write them, and the mode in ADIF's terms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "log/county_record.h"

namespace countylog {

// The field without the blanks around it.
std::string Trimmed(std::span<const char> field);
// The county as stored, without its trailing blanks (leading ones stay: they are stored).
std::string StoredCounty(const CountyRecord& record);

// Record bytes for a terminal or a text file: printable ASCII as itself ('\' doubled), the
// code page 437 characters 128 to 254 as their UTF-8 glyphs, every other byte as \xHH.
std::string Shown(std::string_view bytes);
// The same as a JSON string, quotes included.
std::string JsonString(std::string_view bytes);
// An RFC 4180 field of shown text, quoted when it holds a comma, quote or blank at an end.
std::string CsvField(std::string_view bytes);

// 32767 as "32,767".
std::string Thousands(long n);

struct AdifMode {
  std::string mode;     // empty: no ADIF mode
  std::string submode;  // may be empty
};
// The ADIF MODE and SUBMODE a stored mode names, from the mode table (help modes).
AdifMode AdifModeOf(std::string_view storedMode);
// The log's three characters for an ADIF mode and submode; `cut` when nothing shorter fits.
std::string StoredModeOf(std::string_view mode, std::string_view submode, bool& cut);

}  // namespace countylog
