/*
 * Translates between code page 437 bytes and Unicode, and encodes Unicode as UTF-8. One constant
 * table, indexed by code, is the source for both directions: going to Unicode is a plain index,
 * while coming back uses a sorted table built from it on first use, with printable ASCII answered
 * before any search. The round trip is not exact for codes 0 and 255, which both show as a space
 * and so come back as 32.
 */
#include "console/terminal/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace countylog {
namespace {

// Code i is shown as kGlyphs[i]. 0 and 255 are blanks (255 is a no-break space on the PC).
constexpr std::array<char32_t, 256> kGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',  U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0',  U'1', U'2', U'3', U'4', U'5', U'6', U'7',  U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@',  U'A', U'B', U'C', U'D', U'E', U'F', U'G',  U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P',  U'Q', U'R', U'S', U'T', U'U', U'V', U'W',  U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`',  U'a', U'b', U'c', U'd', U'e', U'f', U'g',  U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p',  U'q', U'r', U's', U't', U'u', U'v', U'w',  U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 128
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 144
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 160
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 176
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 192
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 208
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 224
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 240
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};

// The array would accept too few initialisers and fill the rest with zero. A dropped glyph shifts
// the later ones down and leaves U+0000 at 255, which fails here; the check at 127 narrows down
// which half slipped.
static_assert(kGlyphs[127] == U'\u2302' && kGlyphs[254] == U'\u25A0' && kGlyphs[255] == U' ',
              "one glyph per code");

// Characters people type for a glyph that has its own code point elsewhere.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 7> kAliases = {{
    {U'\u00A0', 255},  // no-break space
    {U'\u03B2', 225},  // beta, drawn as sharp s
    {U'\u03BC', 230},  // mu
    {U'\u2126', 234},  // ohm sign
    {U'\u2211', 228},  // n-ary summation
    {U'\u03D5', 237},  // phi symbol
    {U'\u2208', 238},  // element of
}};

// Codes 1..31, 127 and 128..254: the glyphs that are not printable ASCII.
constexpr std::size_t kReverseSize = 31 + 1 + 127 + kAliases.size();

// `ch` is the sort and search key, and no two entries share one, so each lookup has a single
// answer.
struct ReverseEntry {
  char32_t ch;
  std::uint8_t code;
};

// Every glyph of codes 1..254 outside printable ASCII, plus the aliases, sorted for lookup.
const std::array<ReverseEntry, kReverseSize>& ReverseTable() {
  // Built on the first call and kept for the rest of the run; the language makes this
  // initialisation happen once even with several threads.
  static const auto table = [] {
    std::array<ReverseEntry, kReverseSize> entries{};
    std::size_t n = 0;
    // Codes 0 and 255 stay out because their glyph is a space, which must come back as 32.
    for (int code = 1; code <= 254; ++code) {
      if (code >= 32 && code <= 126) continue;
      entries[n++] = {kGlyphs[static_cast<std::size_t>(code)], static_cast<std::uint8_t>(code)};
    }
    // The aliases bring `n` to exactly kReverseSize, 159 glyphs plus 7. A slot left unfilled would
    // be a zero entry and make U+0000 resolve to code 0.
    for (const auto& [ch, code] : kAliases) entries[n++] = {ch, code};
    std::sort(entries.begin(), entries.end(),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    return entries;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) { return kGlyphs[code]; }

// Control characters are not taken as codes: U+263A gives 1, but U+0001 gives nullopt, as does
// U+007F.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) {
  if (ch >= 32 && ch <= 126) return static_cast<std::uint8_t>(ch);
  const auto& table = ReverseTable();
  const auto it = std::lower_bound(table.begin(), table.end(), ch,
                                   [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
  // The search stops at the first entry not below `ch`, which may be a different character or the
  // end. U+20AC, for example, lands on U+2126 and is rejected.
  if (it != table.end() && it->ch == ch) return it->code;
  return std::nullopt;
}

// Appends to `out` without clearing it, in the shortest form for the value; U+0000 becomes one
// zero byte.
void AppendUtf8(std::string& out, char32_t ch) {
  // Surrogates and values beyond Unicode are not characters: show the replacement character.
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = U'\uFFFD';
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    // Five high bits, then six low ones: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    // Four, six and six bits: U+2588 becomes E2 96 88. The replacement character also takes this
    // branch.
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    // The range check above keeps `ch >> 18` at 4 or less, so the lead byte never exceeds F4.
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace countylog
