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
// Any field so: its bytes without the blanks that pad it.
std::string Unpadded(std::span<const char> field);
// The same two as views into the field.
inline std::string_view UnpaddedView(std::span<const char> field) {
  std::string_view bytes(field.data(), field.size());
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}
inline std::string_view TrimmedView(std::span<const char> field) {
  std::string_view bytes = UnpaddedView(field);
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  return bytes;
}

// Printable ASCII without a backslash: the bytes that Shown, CsvField's cells and the exact
// escape of the APP_COUNTYLOG_ fields give back as they are.
inline bool IsPlainText(std::string_view bytes) {
  for (const char c : bytes) {
    if (c < 32 || c > 126 || c == '\\') return false;
  }
  return true;
}

// What the reader of a text takes for letters: the code page 437 letters go out as their UTF-8
// glyphs only to a UTF-8 reader; to any other they are \xHH, as every byte that is no printable
// ASCII is (a UTF-8 continuation byte is a C1 control to an 8-bit terminal).
enum class Charset { Utf8, Escaped };
// The character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG), as
// nl_langinfo(CODESET) gives it after setlocale, read without changing the program's locale.
Charset LocaleCharset();

// A CSV text cell that begins with =, +, -, @, a tab or a carriage return: with a leading '
// (Guarded), so that a spreadsheet takes it for text and not a formula, or as stored (Raw).
enum class CsvCells { Guarded, Raw };
struct TextForm {
  Charset charset = Charset::Utf8;
  CsvCells cells = CsvCells::Guarded;
};

// Record bytes for a terminal or a text file: printable ASCII as itself ('\' doubled), the
// code page 437 characters 128 to 254 as the charset has them, every other byte as \xHH.
std::string Shown(std::string_view bytes, Charset charset);
// The same for a document in UTF-8 (an SVG or HTML page), and for messages made where the
// reader is not known.
std::string Shown(std::string_view bytes);
// The bytes of a shown text again: UTF-8 as the code page 437 character of its glyph, \xHH
// and "\\" as their bytes, a backslash that starts neither as itself; nullopt for text that is
// no UTF-8 or names a character code page 437 lacks.
std::optional<std::string> FromShown(std::string_view shown);
// The same as a JSON string, quotes included: a letter the charset does not take as \uXXXX.
std::string JsonString(std::string_view bytes, Charset charset);
// An RFC 4180 field of shown text, quoted when it holds a comma, quote or blank at an end.
std::string CsvField(std::string_view bytes, const TextForm& form);
// Whether CsvField gives the bytes back as they are: plain text, no comma or quote, no blank at
// an end, and (guarded) no start that a spreadsheet runs.
inline bool IsPlainCsvField(std::string_view bytes, const TextForm& form) {
  if (bytes.empty()) return true;
  if (bytes.front() == ' ' || bytes.back() == ' ') return false;
  if (form.cells == CsvCells::Guarded &&
      (bytes.front() == '=' || bytes.front() == '+' || bytes.front() == '-' || bytes.front() == '@')) {
    return false;
  }
  for (const char c : bytes) {
    if (c < 32 || c > 126 || c == '\\' || c == ',' || c == '"') return false;
  }
  return true;
}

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
