/*
 * Counts the log once for the award and keeps the results by county, so that the map and its page
 * look things up without going back to the log. TallyCounties fills the vectors, and the methods
 * index into them unchecked.
 */
#include "commands/map/county_tally.h"

namespace countylog {

CountyTally TallyCounties(const AwardLog& log, const AwardFilter& filter) {
  const AwardTally award = log.Tally(filter);
  CountyTally tally;
  tally.progress = ComputeProgress(log, filter, false);
  tally.countyRecords = award.records;
  tally.nonTargetRecords = award.placeRecords;
  tally.claimedThrough.assign(award.records.size(), std::string());
  // Should two claims name one county, the later one's text stays.
  for (const Claim& claim : award.claims) tally.claimedThrough[claim.county] = log.TextOfRecord(claim.record);
  tally.aliasRecords = award.aliasRecords;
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

bool CountyTally::Worked(std::size_t county) const {
  // A claim counts as one more record: at pass 2, one record and a claim make the county worked.
  const int count = countyRecords[county] + (claimedThrough[county].empty() ? 0 : 1);
  return count >= progress.filter.pass;
}

}  // namespace countylog
