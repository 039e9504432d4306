// A county text as stored in the log (JACKSON-MS) matched against the award's list.
#pragma once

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
  // The state the text names, upper case; empty when it names none.
  std::string state;
  // For Unmatched: the nearest counties, best first (indexes into Counties()).
  std::vector<std::size_t> suggestions;
};

// Trimmed, compared without case. The state follows the last '-', else the last ", " or blank,
// when that is a state code. The name is compared without a trailing COUNTY, PARISH, BOROUGH
// or CENSUS AREA, with SAINT, ST. and ST alike, and without blanks, '.', '\'' and '-'; CITY
// stays. A text without a state or with a name the list does not know is never credited.
// Suggestions cost a look at every name; skipped, an unmatched text gets none.
enum class Suggestions { Offered, Skipped };
CountyMatch MatchCounty(std::string_view storedText, const CountyList& list,
                        Suggestions suggestions = Suggestions::Offered);

// The comparison form of a county name.
std::string CountyKey(std::string_view name);

// "JACKSON-MS": a county as the log stores it.
std::string StoredForm(const County& county);

}  // namespace countylog
