// A county text as stored in the log (JACKSON-MS) matched against the award's list.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/county_list.h"

namespace countylog {

enum class MatchKind { County, NonTarget, Unmatched };

struct CountyMatch {
  MatchKind kind = MatchKind::Unmatched;
  // Into Counties() or NonTargets(), as kind says; nothing for Unmatched.
  std::size_t index = 0;
  // The alias the text named (an Alaska borough, a former name), -1 for the name itself.
  int alias = -1;
  // The state the text names (upper-case code), empty when it names none; for a match, the
  // state of the county or place.
  std::string state;
  // For Unmatched: the nearest counties, best first (indexes into Counties()).
  std::vector<std::size_t> suggestions;
};

// How a text is read:
// - Letters are compared without case and without accents, the text read as UTF-8 when it is
//   valid UTF-8 holding a letter beyond ASCII, else as code page 437 (the Add screen's bytes).
// - Trimmed; trailing '.' dropped. The state follows the last '-', else the last ',', else the
//   last blank, when that word is a state code (dots dropped: D.C.); after a blank CO is never
//   a state, since hunters write CO for "county". Without a state at the end, a state code
//   before the first ',' or blank gives it (MS,JACKSON: ADIF's order) when the rest names a
//   county or place there.
// - The name is compared without a trailing COUNTY, CO, CNTY, PARISH, BOROUGH, CENSUS AREA,
//   MUNICIPALITY or CITY AND BOROUGH, with & as AND, SAINT, ST. and ST alike, and without
//   blanks, '.', '\'' and '-'; CITY stays. In Alaska an ordinal with JD or JUDICIAL (1ST JD,
//   FOURTH JUDICIAL DISTRICT, JD 3) names that judicial district.
// - DC, D.C. or DISTRICT OF COLUMBIA alone is the federal district; any place in a state
//   without target counties is that state's no-target place.
// A text without a state, or with a name the list does not know, is never credited.
// Suggestions cost a search of the names; skipped, an unmatched text gets none.
enum class Suggestions { Offered, Skipped };
CountyMatch MatchCounty(std::string_view storedText, const CountyList& list,
                        Suggestions suggestions = Suggestions::Offered);

// The comparison form of a county name.
std::string CountyKey(std::string_view name);

// A county as the log stores it, in at most 25 characters: "JACKSON-MS", "FOURTH JD-AK"
// (a judicial district's long name does not fit the field). It matches its county.
std::string StoredForm(const County& county);
// The same written into a county field (the rest of the field left as it is): its length, or
// 0 when it does not fit.
std::size_t StoredFormInto(const County& county, std::array<char, 25>& field);

// An imported name (UTF-8, as ADIF files carry it) in the log's own form: upper case, a letter
// beyond ASCII as its code page 437 code where there is one (Ñ is 0xA5), else its base letter
// (Á as A); a character with neither becomes '?', a curly apostrophe or okina '\''. Bytes that
// are not UTF-8 are read as Latin-1. `changed` says that the stored text is not the same
// letters: a base letter, '?', '\'' or Latin-1 stood in, for the import's report.
struct LogFormText {
  std::string text;
  bool changed = false;
};
LogFormText LogFormOfImported(std::string_view utf8);

}  // namespace countylog
