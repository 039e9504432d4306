// The log's progress for the award, with the records of each county for the map's tooltips.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/award/progress.h"
#include "log/county_record.h"

namespace countylog {

struct CountyTally {
  Progress progress;
  std::vector<int> countyRecords;     // per county of the list
  std::vector<int> nonTargetRecords;  // per place of the list that is no target
  // Records that name a county by one of its aliases (an Alaska borough): (county, alias).
  std::map<std::pair<std::size_t, int>, int> aliasRecords;

  int AliasRecords(std::size_t county, int alias) const;

  const StateProgress* State(const std::string& code) const;
};

CountyTally TallyCounties(const std::vector<CountyRecord>& records, const CountyList& list);

}  // namespace countylog
