// The log's progress for the award, with the records of each county for the map's tooltips.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/award/award.h"
#include "commands/award/progress.h"

namespace countylog {

struct CountyTally {
  Progress progress;
  std::vector<int> countyRecords;     // per county of the list, under the filter
  std::vector<int> nonTargetRecords;  // per place of the list that is no target
  std::vector<std::string> claimedThrough;  // per county: the text of the record claiming it
  // Records that name a county by one of its aliases (an Alaska borough): (county, alias).
  std::map<std::pair<std::size_t, int>, int> aliasRecords;

  int AliasRecords(std::size_t county, int alias) const;

  const StateProgress* State(const std::string& code) const;
  bool Worked(std::size_t county) const;
};

CountyTally TallyCounties(const AwardLog& log, const AwardFilter& filter);

}  // namespace countylog
