#include "commands/map/county_tally.h"

#include <unordered_map>

#include "commands/award/county_match.h"
#include "text.h"

namespace countylog {

CountyTally TallyCounties(const std::vector<std::string>& storedTexts, const CountyList& list) {
  CountyTally tally;
  tally.countyRecords.assign(list.Counties().size(), 0);
  tally.nonTargetRecords.assign(list.NonTargets().size(), 0);
  tally.records = static_cast<int>(storedTexts.size());
  // A full log repeats its counties: each distinct text goes through the matcher once.
  std::unordered_map<std::string, int> counts;
  std::vector<const std::string*> order;
  for (const std::string& stored : storedTexts) {
    auto [entry, added] = counts.try_emplace(TrimRight(stored), 0);
    if (added) order.push_back(&entry->first);
    ++entry->second;
  }
  for (const std::string* text : order) {
    int records = counts.at(*text);
    CountyMatch match = MatchCounty(*text, list);
    switch (match.kind) {
      case MatchKind::County:
        tally.countyRecords[match.index] += records;
        break;
      case MatchKind::NonTarget:
        tally.nonTargetRecords[match.index] += records;
        tally.nonTargets.push_back({*text, records, match.index});
        break;
      case MatchKind::Unmatched:
        tally.unmatched.push_back({*text, records, std::move(match.suggestions)});
        break;
    }
  }
  return tally;
}

int CountyTally::Worked() const {
  int worked = 0;
  for (int count : countyRecords) worked += count > 0 ? 1 : 0;
  return worked;
}

int CountyTally::WorkedIn(const CountyList& list, std::string_view state) const {
  int worked = 0;
  for (std::size_t i = 0; i < countyRecords.size(); ++i) {
    if (countyRecords[i] > 0 && list.Counties()[i].state == state) ++worked;
  }
  return worked;
}

int NextTier(int worked, int total) {
  if (worked >= total) return 0;
  int tier = (worked / 500 + 1) * 500;
  return tier > 3000 || tier > total ? total : tier;
}

}  // namespace countylog
