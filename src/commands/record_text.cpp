/*
 * Turns the bytes of stored records into text for a terminal, CSV or JSON, and turns shown text
 * and ADIF modes back into stored form. The writers go byte by byte and let the charset decide
 * whether a code page 437 letter goes out as UTF-8 or as an ASCII escape. CSV cells are built on
 * the shown form, while JSON strings escape the raw bytes themselves. FromShown undoes the shown
 * form, so its escapes must stay in step with those of Shown.
 */
#include "commands/record_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>

#include "commands/award/mode_groups.h"
#include "console/terminal/cp437.h"

namespace countylog {

namespace {

// Changes only a to z, whatever the locale; bytes from 128 up pass unchanged.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void AppendHex(std::string& out, unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
  out += buffer;
}

}  // namespace

// Works on the decimal digits and never negates n, so the lowest long is no special case. For
// -32767 the sign is copied first, then a comma goes in where three digits remain: "-32,767".
std::string Thousands(long n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = n < 0 ? 1 : 0;
  std::string out = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Trimmed(std::span<const char> field) { return std::string(TrimmedView(field)); }

std::string StoredCounty(const CountyRecord& record) { return Unpadded(record.county); }

std::string Unpadded(std::span<const char> field) { return std::string(UnpaddedView(field)); }

Charset LocaleCharset() {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return Charset::Escaped;  // as setlocale's "C"
  // The view points into the locale's own data, so it must be compared before freelocale.
  const std::string_view codeset = ::nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
  ::freelocale(locale);
  return utf8 ? Charset::Utf8 : Charset::Escaped;
}

std::string Shown(std::string_view bytes, Charset charset) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubling keeps a stored backslash apart from the start of an escape: the four bytes \x41 go
    // out as \\x41, which FromShown does not take for an A.
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 32 && byte < 127) {
      out += c;
    } else if (byte >= 128 && byte < 255 && charset == Charset::Utf8) {
      AppendUtf8(out, Cp437ToUnicode(byte));
    } else {
      AppendHex(out, byte);
    }
  }
  return out;
}

std::optional<std::string> FromShown(std::string_view shown) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < shown.size();) {
    const auto lead = static_cast<unsigned char>(shown[i]);
    if (shown.substr(i, 2) == "\\\\") {
      bytes += '\\';
      // Without two hex digits after it, the backslash falls through to the ASCII branch and
      // stands for itself.
      i += 2;
    } else if (shown.substr(i, 2) == "\\x" && i + 3 < shown.size() && hex(shown[i + 2]) >= 0 &&
               hex(shown[i + 3]) >= 0) {
      bytes += static_cast<char>(hex(shown[i + 2]) << 4 | hex(shown[i + 3]));
      i += 4;
    } else if (lead < 0x80) {
      bytes += shown[i++];
    } else {
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
      if (length == 0 || lead > 0xF4 || i + length > shown.size()) return std::nullopt;
      // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. C3 A9 gives 3 << 6 | 0x29 = 0xE9, which is stored as the byte 0x82.
      char32_t ch = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(shown[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        ch = ch << 6 | (next & 0x3F);
      }
      const std::optional<std::uint8_t> code = UnicodeToCp437(ch);
      if (!code) return std::nullopt;
      bytes += static_cast<char>(*code);
      i += length;
    }
  }
  return bytes;
}

std::string Shown(std::string_view bytes) { return Shown(bytes, Charset::Utf8); }

std::string JsonString(std::string_view bytes, Charset charset) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 32 && byte < 127) {
      out += c;
    } else if (byte >= 128 && byte < 255 && charset == Charset::Utf8) {
      AppendUtf8(out, Cp437ToUnicode(byte));
    } else {
      // The letter itself where the reader takes no UTF-8: JSON's escape is ASCII.
      const char32_t ch = byte >= 128 && byte < 255 ? Cp437ToUnicode(byte) : char32_t{byte};
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(ch));
      out += buffer;
    }
  }
  return out + "\"";
}

std::string CsvField(std::string_view bytes, const TextForm& form) {
  std::string shown = Shown(bytes, form.charset);
  // A spreadsheet runs a cell that begins so as a formula.
  if (form.cells == CsvCells::Guarded && !shown.empty() &&
      std::string_view("=+-@\t\r").find(shown.front()) != std::string_view::npos) {
    shown.insert(shown.begin(), '\'');
  }
  // Line breaks need no test here, since Shown has already made them \x0A or \x0D. A guarding ' is
  // in place by now and lands inside the quotes: =1,2 becomes "'=1,2".
  if (shown.find_first_of(",\"") == std::string::npos &&
      (shown.empty() || (shown.front() != ' ' && shown.back() != ' '))) {
    return shown;
  }
  std::string quoted = "\"";
  for (const char c : shown) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

AdifMode AdifModeOf(std::string_view storedMode) {
  const ModeRow* row = FindMode(storedMode);
  if (row == nullptr || row->adifMode.empty()) return {};
  return {std::string(row->adifMode), std::string(row->adifSubmode)};
}

// Sets cut on every path. MFSK with FT4 gives FT4, SSB with USB gives USB, but FT8 keeps its own
// name whatever the submode. OLIVIA without a submode becomes OLI, with cut true.
std::string StoredModeOf(std::string_view mode, std::string_view submode, bool& cut) {
  const std::string m = Upper(TrimView(mode));
  const std::string sub = Upper(TrimView(submode));
  cut = false;
  if (m == "RTTY") return "RTT";
  // A submode names the mode more closely: USB, LSB, FT4, JS8, Q65.
  if (!sub.empty() && sub.size() <= 3 && (m.size() > 3 || m == "SSB")) return sub;
  if (m.size() <= 3) return m;
  cut = true;
  return m.substr(0, 3);
}

}  // namespace countylog
