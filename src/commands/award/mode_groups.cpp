/*
 * Classifies the short mode texts held in log records into award groups and gives the ADIF names
 * for them. One constant table, kModes, is the source for the lookup, for the span handed to
 * callers and for the printed listing, so a new row shows up in all three. A record's mode goes
 * through FindMode to its row, whose group ModeGroupName turns into display text. Endorsement
 * names typed by a user take a separate path with their own lower-case spellings. Nothing here
 * changes after start, so the calls need no order.
 */
#include "commands/award/mode_groups.h"

#include <array>

namespace countylog {

namespace {

using enum ModeGroup;

// Each mode a record can hold (3 characters at most), its group, and the ADIF MODE and SUBMODE
// it names. A 3-character cut of a longer ADIF mode (import stores RTTY as RTT) names that mode
// where no other mode has the same cut; spellings hunters type that are no ADIF name (PH, DV)
// have a group and no ADIF mode.
constexpr std::array kModes{
    // Phone, single sideband.
    ModeRow{"SSB", Ssb, "SSB", ""},
    ModeRow{"USB", Ssb, "SSB", "USB"},
    ModeRow{"LSB", Ssb, "SSB", "LSB"},
    ModeRow{"PH", Ssb, "", ""},
    ModeRow{"PHO", Ssb, "", ""},
    // Telegraphy.
    ModeRow{"CW", Cw, "CW", ""},
    ModeRow{"PCW", Cw, "CW", "PCW"},
    // Digital.
    ModeRow{"RTT", Digital, "RTTY", ""},
    ModeRow{"RTY", Digital, "RTTY", ""},
    ModeRow{"ASC", Digital, "RTTY", "ASCI"},
    ModeRow{"FT8", Digital, "FT8", ""},
    ModeRow{"FT4", Digital, "MFSK", "FT4"},
    ModeRow{"JS8", Digital, "MFSK", "JS8"},
    ModeRow{"Q65", Digital, "MFSK", "Q65"},
    ModeRow{"MFS", Digital, "MFSK", ""},
    ModeRow{"PSK", Digital, "PSK", ""},
    ModeRow{"JT9", Digital, "JT9", ""},
    ModeRow{"JT6", Digital, "JT65", ""},
    ModeRow{"JT4", Digital, "JT4", ""},
    ModeRow{"OLI", Digital, "OLIVIA", ""},
    ModeRow{"FSK", Digital, "FSK", ""},
    ModeRow{"PKT", Digital, "PKT", ""},
    ModeRow{"PAC", Digital, "PAC", ""},
    ModeRow{"TOR", Digital, "TOR", ""},
    ModeRow{"AMT", Digital, "TOR", ""},
    ModeRow{"GTO", Digital, "TOR", "GTOR"},
    ModeRow{"ROS", Digital, "ROS", ""},
    ModeRow{"T10", Digital, "T10", ""},
    ModeRow{"Q15", Digital, "Q15", ""},
    ModeRow{"PAX", Digital, "PAX", ""},
    ModeRow{"CLO", Digital, "CLO", ""},
    ModeRow{"V4", Digital, "V4", ""},
    ModeRow{"SIM", Digital, "", ""},
    ModeRow{"THR", Digital, "THRB", ""},
    ModeRow{"THO", Digital, "THOR", ""},
    ModeRow{"CHI", Digital, "CHIP", ""},
    ModeRow{"CON", Digital, "CONTESTI", ""},
    ModeRow{"DOM", Digital, "DOMINO", ""},
    ModeRow{"HEL", Digital, "HELL", ""},
    ModeRow{"HFS", Digital, "HELL", "HFSK"},
    ModeRow{"FMH", Digital, "HELL", "FMHELL"},
    ModeRow{"MT6", Digital, "MT63", ""},
    ModeRow{"ISC", Digital, "ISCAT", ""},
    ModeRow{"OPE", Digital, "OPERA", ""},
    ModeRow{"QRA", Digital, "QRA64", ""},
    ModeRow{"WSP", Digital, "WSPR", ""},
    ModeRow{"MSK", Digital, "MSK144", ""},
    ModeRow{"ARD", Digital, "ARDOP", ""},
    ModeRow{"WIN", Digital, "WINMOR", ""},
    ModeRow{"DYN", Digital, "DYNAMIC", ""},
    // Basic award only: amplitude and frequency modulation, digital voice, image.
    ModeRow{"AM", Other, "AM", ""},
    ModeRow{"FM", Other, "FM", ""},
    ModeRow{"VOI", Other, "VOI", ""},
    ModeRow{"DV", Other, "", ""},
    ModeRow{"DIG", Other, "DIGITALVOICE", ""},
    ModeRow{"DMR", Other, "DIGITALVOICE", "DMR"},
    ModeRow{"DST", Other, "DIGITALVOICE", "DSTAR"},
    ModeRow{"C4F", Other, "DIGITALVOICE", "C4FM"},
    ModeRow{"FRE", Other, "DIGITALVOICE", "FREEDV"},
    ModeRow{"M17", Other, "DIGITALVOICE", "M17"},
    ModeRow{"FAX", Other, "FAX", ""},
    ModeRow{"ATV", Other, "ATV", ""},
    ModeRow{"SST", Other, "SSTV", ""},
};

// NUL counts as a blank, so CW followed by a space or a NUL both trim to CW.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

}  // namespace

std::span<const ModeRow> ModeTable() { return kModes; }

// The row for a mode in either case, or null when the table has none. Blanks are trimmed at the
// ends only; one inside the text stays and prevents a match. The pointer leads into the constant
// table, so it stays valid and is not the caller's to free.
const ModeRow* FindMode(std::string_view storedMode) {
  while (!storedMode.empty() && IsBlank(storedMode.front())) storedMode.remove_prefix(1);
  while (!storedMode.empty() && IsBlank(storedMode.back())) storedMode.remove_suffix(1);
  // This bound keeps the loop below inside the three-character buffer. RTTY written in full gives
  // null; only its cut RTT finds the row.
  if (storedMode.empty() || storedMode.size() > 3) return nullptr;
  char upper[3];
  for (std::size_t i = 0; i < storedMode.size(); ++i) {
    const char c = storedMode[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The length is passed because the buffer has no terminator: for cw only two of the three
  // characters are set.
  const std::string_view key(upper, storedMode.size());
  // Only the input is folded, so a row's stored text must be upper case to be found. With two
  // equal rows the first would win.
  for (const ModeRow& row : kModes) {
    if (row.stored == key) return &row;
  }
  return nullptr;
}

std::string_view ModeGroupName(ModeGroup group) {
  switch (group) {
    case Ssb: return "SSB";
    case Cw: return "CW";
    case Digital: return "Digital";
    // Leaves the switch for the return below, which also covers a value outside the enumerators.
    case Other: break;
  }
  return "Other";
}

// Accepts the three endorsement names in any case, so CW and cw both give Cw. Nothing is trimmed,
// and "other" gives no value, since that group earns no endorsement.
std::optional<ModeGroup> EndorsementGroup(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "ssb") return Ssb;
  if (lower == "cw") return Cw;
  if (lower == "digital") return Digital;
  return std::nullopt;
}

std::span<const std::string_view> EndorsementGroupNames() {
  // Static, so the returned span outlives the call. The spellings must stay in step with the
  // comparisons in EndorsementGroup.
  static constexpr std::string_view kNames[] = {"ssb", "cw", "digital"};
  return kNames;
}

std::string ModeTableText() {
  std::string out =
      "The modes a record may hold, their group for the award's endorsements, and the\n"
      "ADIF MODE (and SUBMODE) export writes for them. Modes are compared without\n"
      "case and blanks. SSB, CW and Digital each earn an endorsement; Other counts\n"
      "toward the basic award alone, as does a mode not listed here (progress lists\n"
      "those as unknown modes). A mode without an ADIF name is exported without MODE.\n"
      "\n"
      "mode  group    ADIF MODE       SUBMODE\n";
  for (const ModeRow& row : kModes) {
    std::string line(row.stored);
    // Columns start at 0, 6, 15 and 31, as in the heading above. resize pads a short cell but
    // would cut a longer one: DIGITALVOICE ends at 27, leaving four blanks before the submode.
    line.resize(6, ' ');
    line += ModeGroupName(row.group);
    line.resize(15, ' ');
    line += row.adifMode.empty() ? std::string_view("-") : row.adifMode;
    if (!row.adifSubmode.empty()) {
      line.resize(31, ' ');
      line += row.adifSubmode;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace countylog
