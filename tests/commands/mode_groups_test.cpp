// The mode table: each group's modes, and the ADIF MODE export writes from the same rows.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "command_run.h"
#include "commands/award/mode_groups.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

struct GroupCase {
  ModeGroup group;
  std::vector<std::string> modes;
};

TEST(ModeGroups, EveryGroupHoldsItsModesInAnyCaseAndTrimmed) {
  // Spellings vary in case and outer blanks on purpose, so the lookup has to normalise them before
  // it compares.
  const GroupCase cases[] = {
      {ModeGroup::Ssb, {"SSB", "usb", " LSB", "PH", "pho"}},
      {ModeGroup::Cw, {"CW", "cw ", "PCW"}},
      {ModeGroup::Digital,
       {"RTT", "RTY", "FT8", "ft4", "PSK", "JT9", "JT6", "JT4", "JS8", "Q65", "MFS", "OLI",
        "FSK", "PKT", "PAC", "TOR", "AMT", "ROS", "T10", "Q15", "PAX", "CLO", "V4", "SIM",
        "THR", "CHI", "CON", "DOM", "HEL"}},
      {ModeGroup::Other,
       {"AM", "FM", "DV", "DMR", "DST", "C4F", "FRE", "M17", "DIG", "FAX", "ATV", "SST"}},
  };
  for (const GroupCase& c : cases) {
    for (const std::string& mode : c.modes) {
      const ModeRow* row = FindMode(mode);
      // Stops the test here, since the next line reads through the pointer.
      ASSERT_NE(row, nullptr) << mode;
      EXPECT_EQ(row->group, c.group) << mode;
    }
  }
  // Near misses: blanks alone, a known mode with a letter too many, one with a blank inside, which
  // trimming must not close up, and the mere start of "USB".
  for (const char* unknown : {"", "   ", "XYZ", "SSBX", "S SB", "US"}) {
    EXPECT_EQ(FindMode(unknown), nullptr) << unknown;
  }
  // Each stored mode has one row.
  for (std::size_t i = 0; i < ModeTable().size(); ++i) {
    // Compares addresses, not contents: if two rows had the same stored mode, the lookup would
    // return one of them for both, and the other index would fail.
    EXPECT_EQ(FindMode(ModeTable()[i].stored), &ModeTable()[i]) << ModeTable()[i].stored;
  }
}

TEST(ModeGroups, OnlySsbCwAndDigitalEarnEndorsements) {
  EXPECT_EQ(EndorsementGroup("ssb"), ModeGroup::Ssb);
  EXPECT_EQ(EndorsementGroup("CW"), ModeGroup::Cw);
  EXPECT_EQ(EndorsementGroup("Digital"), ModeGroup::Digital);
  // "other" earns nothing although ModeGroup has an Other, and "am" is a mode, not the name of a
  // group.
  for (const char* other : {"other", "am", "phone", ""}) EXPECT_FALSE(EndorsementGroup(other));
}

// Export writes the MODE (and SUBMODE) each mode names, and counts the modes that name none.
TEST(ModeGroups, ExportWritesTheAdifModeOfEveryModeThatNamesOne) {
  // The number in a tag is the length of its value, as in 12 for DIGITALVOICE, and the blank after
  // the value is part of the match.
  const std::pair<const char*, const char*> cases[] = {
      {"PSK", "<MODE:3>PSK "},   {"JT9", "<MODE:3>JT9 "},   {"JT4", "<MODE:3>JT4 "},
      {"FSK", "<MODE:3>FSK "},   {"PKT", "<MODE:3>PKT "},   {"ATV", "<MODE:3>ATV "},
      {"FAX", "<MODE:3>FAX "},   {"TOR", "<MODE:3>TOR "},   {"ROS", "<MODE:3>ROS "},
      {"VOI", "<MODE:3>VOI "},   {"T10", "<MODE:3>T10 "},   {"Q15", "<MODE:3>Q15 "},
      {"PAX", "<MODE:3>PAX "},   {"PAC", "<MODE:3>PAC "},   {"CLO", "<MODE:3>CLO "},
      {"V4", "<MODE:2>V4 "},     {"js8", "<MODE:4>MFSK <SUBMODE:3>JS8 "},
      {"Q65", "<MODE:4>MFSK <SUBMODE:3>Q65 "},
      {"DMR", "<MODE:12>DIGITALVOICE <SUBMODE:3>DMR "},
      {"PCW", "<MODE:2>CW <SUBMODE:3>PCW "},     {"JT6", "<MODE:4>JT65 "},
      {"C4F", "<MODE:12>DIGITALVOICE <SUBMODE:4>C4FM "},
      {"SST", "<MODE:4>SSTV "},  {"OLI", "<MODE:6>OLIVIA "},
  };
  TempDirectory dir;
  std::string log;
  for (const auto& [mode, expected] : cases) log += Record("JACKSON-MS", "W5A", "", 20, mode);
  // PH has a row in the table but names no ADIF mode, while XYZ has no row at all; both kinds must
  // export without a MODE tag.
  for (const char* none : {"PH", "DV", "XYZ", ""}) log += Record("JACKSON-MS", "W5A", "", 20, none);
  WriteBytes(dir / "COU.DAT", log);
  const CommandResult r = RunCommand(dir.Path(), {"export"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> records;
  const std::string& out = r.out;
  // Starts at the end of the header, then moves one past each match so that the next search finds
  // the following record. A slice runs from its CALL tag up to <EOR>, so a MODE written before
  // CALL would not be seen.
  for (std::size_t at = out.find("<EOH>"); (at = out.find("<CALL:", at + 1)) != std::string::npos;) {
    records.push_back(out.substr(at, out.find("<EOR>", at) - at));
  }
  // Must hold before the loops below, which pair records[i] with cases[i] by position and so also
  // rely on export keeping the order of the log.
  ASSERT_EQ(records.size(), std::size(cases) + 4);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NE(records[i].find(cases[i].second), std::string::npos) << cases[i].first << ": " << records[i];
  }
  for (std::size_t i = std::size(cases); i < records.size(); ++i) {
    EXPECT_EQ(records[i].find("<MODE:"), std::string::npos) << records[i];
  }
  // The four records are counted in a warning; the status checked above is still 0.
  EXPECT_NE(r.err.find("warning: 4 records have a mode that is no ADIF mode"), std::string::npos)
      << r.err;
}

TEST(ModeGroups, HelpModesPrintsEveryRow) {
  TempDirectory dir;
  const CommandResult r = RunCommand(dir.Path(), {"help", "modes"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const ModeRow& row : ModeTable()) {
    // The newlines at both ends tie the pattern to a whole line, so a row without a submode must
    // end right after its mode, and a missing mode shows as "-". The table's texts go into the
    // pattern unescaped, so a character special to regular expressions in a row would change what
    // is matched.
    const std::regex line("\n" + std::string(row.stored) + " +" +
                          std::string(ModeGroupName(row.group)) + " +" +
                          (row.adifMode.empty() ? std::string("-") : std::string(row.adifMode)) +
                          (row.adifSubmode.empty() ? "" : " +" + std::string(row.adifSubmode)) +
                          "\n");
    EXPECT_TRUE(std::regex_search(r.out, line)) << row.stored;
  }
}

}  // namespace
}  // namespace countylog::testing
