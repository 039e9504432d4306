// The log's records counted per county of the award, and the texts that name none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/county_list.h"

namespace countylog {

struct UnmatchedText {
  std::string text;  // as stored, trailing blanks dropped
  int records = 0;
  std::vector<std::size_t> suggestions;  // counties, nearest first
};

struct NonTargetText {
  std::string text;
  int records = 0;
  std::size_t place = 0;  // into the list's NonTargets()
};

struct CountyTally {
  std::vector<int> countyRecords;     // per county of the list
  std::vector<int> nonTargetRecords;  // per place of the list that is no target
  std::vector<UnmatchedText> unmatched;  // in the order of first appearance
  std::vector<NonTargetText> nonTargets;
  int records = 0;

  int Worked() const;  // distinct counties with a record
  int WorkedIn(const CountyList& list, std::string_view state) const;
};

// Several records of one text are matched once.
CountyTally TallyCounties(const std::vector<std::string>& storedTexts, const CountyList& list);

// The award's next step after this many counties: every 500 up to 3,000, then all of them;
// 0 once every county is worked.
int NextTier(int worked, int total);

}  // namespace countylog
