#include "commands/map/county_tally.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "commands/award/county_match.h"
#include "commands/record_text.h"

namespace countylog {

CountyTally TallyCounties(const std::vector<CountyRecord>& records, const CountyList& list) {
  CountyTally tally;
  tally.progress = ComputeProgress(records, list);
  tally.countyRecords.assign(list.Counties().size(), 0);
  tally.nonTargetRecords.assign(list.NonTargets().size(), 0);
  for (const TextCount& text : tally.progress.noTarget) {
    tally.nonTargetRecords[text.place] += text.records;
  }
  // The texts that credit a county, each matched once; the others are counted already.
  std::unordered_set<std::string> counted;
  for (const TextCount& text : tally.progress.noTarget) counted.insert(text.text);
  for (const TextCount& text : tally.progress.unmatched) counted.insert(text.text);
  // Each record's text as a view of its own bytes: no copy per record.
  std::unordered_map<std::string_view, int> texts;
  for (const CountyRecord& record : records) {
    std::string_view text(record.county.data(), record.county.size());
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    ++texts[text];
  }
  for (const auto& [text, count] : texts) {
    if (counted.contains(std::string(text))) continue;
    CountyMatch match = MatchCounty(text, list);
    if (match.kind != MatchKind::County) continue;
    tally.countyRecords[match.index] += count;
    if (match.alias >= 0) tally.aliasRecords[{match.index, match.alias}] += count;
  }
  return tally;
}

int CountyTally::AliasRecords(std::size_t county, int alias) const {
  const auto found = aliasRecords.find({county, alias});
  return found == aliasRecords.end() ? 0 : found->second;
}

const StateProgress* CountyTally::State(const std::string& code) const {
  for (const StateProgress& state : progress.states) {
    if (state.state == code) return &state;
  }
  return nullptr;
}

}  // namespace countylog
