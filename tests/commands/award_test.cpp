// The award engine against counts made another way: generated logs counted record by record
// in the test, and claims against an exhaustive search and an augmenting-path check.
#include "commands/award/award.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "log/county_record.h"
#include "commands/record_text.h"
#include "text.h"

namespace countylog::testing {
namespace {

const CountyList& List() {
  static const CountyList list = CountyList::LoadDefault();
  return list;
}
const Adjacency& Adjacent() {
  static const Adjacency adjacency = Adjacency::LoadDefault(List());
  return adjacency;
}

CountyRecord MakeRecord(const std::string& county, int band = 20, const std::string& mode = "CW") {
  CountyRecord record{};
  StoreFixed(record.county, county);
  StoreFixed(record.callsign, "W1AW");
  record.SetBand(static_cast<std::int16_t>(band));
  StoreFixed(record.mode, mode);
  return record;
}

std::size_t CountyAt(const std::string& state, const std::string& name) {
  const CountyList::Entry* entry = List().Find(state, CountyKey(name));
  EXPECT_TRUE(entry != nullptr && !entry->nonTarget) << name;
  return entry == nullptr ? 0 : entry->index;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string StoredPlace(const NonTarget& place) { return Upper(place.name) + "-" + place.state; }

TEST(CountyLine, BothCountiesAreCreditedWhenTheyAdjoin) {
  struct Case {
    std::string text;
    TextReading::Kind kind;
    std::vector<std::pair<std::string, std::string>> counties;
    std::string reason;
  };
  using K = TextReading::Kind;
  const Case cases[] = {
      {"JACKSON/HARRISON-MS", K::CountyLine, {{"MS", "Jackson"}, {"MS", "Harrison"}}, ""},
      {"jackson / harrison-ms", K::CountyLine, {{"MS", "Jackson"}, {"MS", "Harrison"}}, ""},
      {"JACKSON-MS/MOBILE-AL", K::CountyLine, {{"MS", "Jackson"}, {"AL", "Mobile"}}, ""},
      {"MOBILE-AL/JACKSON-MS", K::CountyLine, {{"AL", "Mobile"}, {"MS", "Jackson"}}, ""},
      {"CAMDEN-NC/CHESAPEAKE-VA", K::Unmatched, {}, "a county line names a place that is no target"},
      {"JACKSON/ADAMS-MS", K::Unmatched, {}, "do not adjoin"},
      {"JACKSON-MS/JACKSON-AL", K::Unmatched, {}, "do not adjoin"},
      {"JACKSON/HARRISON/STONE-MS", K::Unmatched, {}, "a county line of more than two counties"},
      {"JACKSON/HARISSON-MS", K::Unmatched, {}, "no county matches HARISSON-MS"},
      {"JAKSON/HARRISON-MS", K::Unmatched, {}, "no county matches JAKSON"},
      {"NOME/NORTH SLOPE-AK", K::County, {{"AK", "Second Judicial District"}}, ""},
      {"JACKSON-MS", K::County, {{"MS", "Jackson"}}, ""},
  };
  for (const Case& c : cases) {
    const TextReading reading = ReadCountyText(c.text, List(), Adjacent(), Suggestions::Offered);
    EXPECT_EQ(reading.kind, c.kind) << c.text;
    EXPECT_EQ(reading.reason, c.reason) << c.text;
    ASSERT_EQ(reading.CountyCount(), static_cast<int>(c.counties.size())) << c.text;
    for (std::size_t i = 0; i < c.counties.size(); ++i) {
      EXPECT_EQ(reading.counties[i], CountyAt(c.counties[i].first, c.counties[i].second)) << c.text;
    }
  }
  // A half that matches nothing gets the nearest names of its own.
  const TextReading typo = ReadCountyText("JACKSON/HARISSON-MS", List(), Adjacent(), Suggestions::Offered);
  ASSERT_FALSE(typo.suggestions.empty());
  EXPECT_EQ(typo.suggestions[0], CountyAt("MS", "Harrison"));
}

// The engine takes a county's own stored form without the matcher: the matcher agrees.
TEST(AwardEngine, EveryCountysOwnFormIsReadAsTheMatcherReadsIt) {
  for (std::size_t c = 0; c < List().Counties().size(); ++c) {
    const std::string text = StoredForm(List().Counties()[c]);
    if (text.size() > 25) continue;
    const CountyMatch match = MatchCounty(text, List(), Suggestions::Skipped);
    EXPECT_TRUE(match.kind == MatchKind::County && match.index == c) << text;
    const AwardLog log({MakeRecord(text)}, List(), Adjacent(), Suggestions::Skipped);
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(log.Texts()[0].reading.kind, TextReading::Kind::County) << text;
    EXPECT_EQ(log.Texts()[0].reading.counties[0], c) << text;
  }
}

// The modes of the generated logs and their groups, written out here.
struct ModeCase {
  const char* mode;
  int group;  // 0 SSB, 1 CW, 2 digital, 3 other, -1 unknown
};
constexpr ModeCase kModes[] = {{"SSB", 0}, {"usb", 0}, {"PH", 0}, {"CW", 1}, {"PCW", 1},
                               {"FT8", 2}, {"RTT", 2}, {"psk", 2}, {"FM", 3}, {"DMR", 3},
                               {"XYZ", -1}, {"", -1}};
constexpr int kBands[] = {160, 40, 20, 2, -70};

// The whole award, each band, each mode group and one band in one group, under a pass (the
// bands' own) and claims or not.
void AddEveryBandAndGroup(std::vector<AwardFilter>& filters, int pass, int bandPass, bool claims) {
  filters.push_back({{}, {}, pass, claims});
  for (const int band : kBands) filters.push_back({static_cast<std::int16_t>(band), {}, bandPass, claims});
  for (const ModeGroup group : {ModeGroup::Ssb, ModeGroup::Cw, ModeGroup::Digital}) {
    filters.push_back({{}, group, pass, claims});
  }
  filters.push_back({std::int16_t{20}, ModeGroup::Cw, pass, claims});
}

struct Generated {
  std::vector<CountyRecord> records;
  // What each record credits, known from how it was made.
  std::vector<std::vector<std::size_t>> counties;
  std::vector<int> place;  // the no-target place, -1 for none
  std::vector<int> band, group;
};

// Counties drawn from a few states (so that counties repeat and passes fill), county lines of
// neighbours, no-target places and unmatched texts.
Generated Generate(int records, unsigned seed) {
  std::mt19937 random(seed);
  Generated log;
  std::vector<std::size_t> pool;
  for (std::size_t i = 0; i < List().Counties().size(); ++i) {
    const std::string& state = List().Counties()[i].state;
    if (state == "VA" || state == "NC" || state == "MD" || state == "NV" || state == "MS") pool.push_back(i);
  }
  while (static_cast<int>(log.records.size()) < records) {
    const ModeCase mode = kModes[random() % std::size(kModes)];
    const int band = kBands[random() % std::size(kBands)];
    std::string text;
    std::vector<std::size_t> credits;
    int place = -1;
    const auto kind = random() % 10;
    if (kind < 6) {
      const std::size_t county = pool[random() % pool.size()];
      text = StoredForm(List().Counties()[county]);
      credits = {county};
    } else if (kind < 7) {
      const std::size_t county = pool[random() % pool.size()];
      const auto& next = Adjacent().CountiesNextTo({false, county});
      if (next.empty()) continue;
      const std::size_t other = next[random() % next.size()];
      const County& a = List().Counties()[county];
      const County& b = List().Counties()[other];
      text = a.state == b.state ? Upper(a.name) + "/" + StoredForm(b) : StoredForm(a) + "/" + StoredForm(b);
      credits = {county, other};
    } else if (kind < 9) {
      place = static_cast<int>(random() % List().NonTargets().size());
      text = StoredPlace(List().NonTargets()[static_cast<std::size_t>(place)]);
    } else {
      text = "NOWHERE" + std::to_string(random() % 5) + "-MS";
    }
    if (text.size() > 25) continue;
    log.records.push_back(MakeRecord(text, band, mode.mode));
    log.counties.push_back(credits);
    log.place.push_back(place);
    log.band.push_back(band);
    log.group.push_back(mode.group);
  }
  return log;
}

bool Counted(const Generated& log, std::size_t i, const AwardFilter& filter) {
  if (filter.band && log.band[i] != *filter.band) return false;
  if (filter.group && log.group[i] != static_cast<int>(*filter.group)) return false;
  return true;
}

// Checks a tally's claims: each a counted no-target record claiming a county it adjoins that
// has no counted record, no record or county twice, and no augmenting path (so no larger set).
void ExpectMaximumClaims(const Generated& log, const AwardFilter& filter, const AwardTally& tally,
                         const std::vector<int>& records) {
  std::set<int> claimingRecords;
  std::set<std::size_t> claimed;
  std::map<std::size_t, int> recordOf;  // county -> record
  for (const Claim& claim : tally.claims) {
    const std::size_t i = static_cast<std::size_t>(claim.record - 1);
    ASSERT_LT(i, log.records.size());
    EXPECT_TRUE(Counted(log, i, filter));
    EXPECT_EQ(log.place[i], static_cast<int>(claim.place));
    const auto& next = Adjacent().CountiesNextTo({true, claim.place});
    EXPECT_TRUE(std::binary_search(next.begin(), next.end(), claim.county));
    EXPECT_EQ(records[claim.county], 0);
    EXPECT_TRUE(claimingRecords.insert(claim.record).second);
    EXPECT_TRUE(claimed.insert(claim.county).second);
    recordOf[claim.county] = claim.record;
  }
  // Berge: the matching is maximum when no path from an unclaiming record ends at a free county.
  std::map<int, int> claimOfRecord;
  for (const Claim& claim : tally.claims) claimOfRecord[claim.record] = static_cast<int>(claim.county);
  for (std::size_t i = 0; i < log.records.size(); ++i) {
    if (log.place[i] < 0 || !Counted(log, i, filter) || claimOfRecord.contains(static_cast<int>(i + 1))) continue;
    std::set<int> seen{static_cast<int>(i + 1)};
    std::vector<int> frontier{static_cast<int>(i + 1)};
    while (!frontier.empty()) {
      const int record = frontier.back();
      frontier.pop_back();
      const auto place = static_cast<std::size_t>(log.place[static_cast<std::size_t>(record - 1)]);
      for (const std::size_t county : Adjacent().CountiesNextTo({true, place})) {
        if (records[county] != 0) continue;
        const auto owner = recordOf.find(county);
        ASSERT_NE(owner, recordOf.end()) << "record " << i + 1 << " could claim a free county";
        if (seen.insert(owner->second).second) frontier.push_back(owner->second);
      }
    }
  }
}

TEST(AwardEngine, CountsPassesAndClaimsAsARecordByRecordCountDoes) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const Generated log = Generate(seed == 3 ? 20000 : 3000, seed);
    const AwardLog award(log.records, List(), Adjacent(), Suggestions::Skipped);
    std::vector<AwardFilter> filters{{}, {}};
    filters[1].claims = false;
    for (const int band : kBands) filters.push_back({static_cast<std::int16_t>(band), {}, 1, true});
    for (const ModeGroup group : {ModeGroup::Ssb, ModeGroup::Cw, ModeGroup::Digital}) {
      filters.push_back({{}, group, 1, true});
    }
    filters.push_back({std::int16_t{20}, ModeGroup::Cw, 1, true});
    for (const int pass : {2, 3, 7}) filters.push_back({{}, {}, pass, true});
    filters.push_back({std::int16_t{40}, {}, 2, true});
    for (const AwardFilter& filter : filters) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " band " << filter.band.value_or(0)
                                      << " group " << (filter.group ? static_cast<int>(*filter.group) : -1)
                                      << " pass " << filter.pass << " claims " << filter.claims);
      std::vector<int> records(List().Counties().size(), 0);
      std::map<std::string, int> unknownModes;
      for (std::size_t i = 0; i < log.records.size(); ++i) {
        if (!Counted(log, i, filter)) continue;
        for (const std::size_t county : log.counties[i]) ++records[county];
        if (log.group[i] < 0) ++unknownModes[Upper(Trimmed(log.records[i].mode))];
      }
      const AwardTally tally = award.Tally(filter);
      EXPECT_EQ(tally.records, records);
      if (filter.claims) {
        ExpectMaximumClaims(log, filter, tally, records);
      } else {
        EXPECT_TRUE(tally.claims.empty());
      }
      std::vector<int> count = records;
      for (const Claim& claim : tally.claims) ++count[claim.county];
      int worked = 0, highest = 0, atHighest = 0;
      std::map<std::string, int> byState;
      for (std::size_t c = 0; c < count.size(); ++c) {
        if (count[c] >= filter.pass) {
          ++worked;
          ++byState[List().Counties()[c].state];
        }
        highest = std::max(highest, count[c]);
      }
      for (const int n : count) atHighest += highest > 0 && n == highest;
      EXPECT_EQ(tally.worked, worked);
      EXPECT_EQ(tally.claimed, filter.pass == 1 ? static_cast<int>(tally.claims.size()) : 0);
      EXPECT_EQ(tally.highestPass, highest);
      EXPECT_EQ(tally.atHighestPass, atHighest);
      for (const StateTally& state : tally.states) {
        EXPECT_EQ(state.worked, byState[state.state]) << state.state;
        EXPECT_EQ(state.worked + static_cast<int>(state.needed.size()), state.total);
      }
      std::map<std::string, int> engineModes;
      for (const ModeTally& mode : tally.unknownModes) engineModes[mode.mode] = mode.records;
      EXPECT_EQ(engineModes, unknownModes);
    }
  }
}

// Each filter's counties worked are its own tally's, and the filters make claims.
void ExpectWorkedAsTallied(const AwardLog& award, const std::vector<AwardFilter>& filters,
                           const std::vector<int>& worked, unsigned seed) {
  int claimed = 0;
  for (std::size_t f = 0; f < filters.size(); ++f) {
    const AwardTally tally = award.Tally(filters[f]);
    EXPECT_EQ(worked[f], tally.worked) << "seed " << seed << " filter " << f;
    claimed += tally.claimed;
  }
  EXPECT_GT(claimed, 0) << "the log makes claims";
}

// The counties worked under each of many filters at once, claims and passes among them, are
// those each filter's own tally finds.
TEST(AwardEngine, TheCountiesWorkedUnderEachFilterAreThoseOfItsTally) {
  for (const unsigned seed : {4u, 5u}) {
    const Generated log = Generate(seed == 4 ? 600 : 6000, seed);
    const AwardLog award(log.records, List(), Adjacent(), Suggestions::Skipped);
    std::vector<AwardFilter> filters;
    for (const int pass : {1, 2, 0}) {
      for (const bool claims : {true, false}) AddEveryBandAndGroup(filters, pass, pass, claims);
    }
    const std::vector<int> worked = award.WorkedEach(filters);
    ASSERT_EQ(worked.size(), filters.size());
    ExpectWorkedAsTallied(award, filters, worked, seed);
  }
}

// Filters at the first pass few enough to be marked in one walk, alone or beside a tally, find
// the counties their own tallies do; the tally beside them is the tally alone.
TEST(AwardEngine, TheCountiesWorkedUnderFewFiltersAtTheFirstPassAreThoseOfTheirTallies) {
  for (const unsigned seed : {4u, 5u}) {
    const Generated log = Generate(seed == 4 ? 600 : 6000, seed);
    const AwardLog award(log.records, List(), Adjacent(), Suggestions::Skipped);
    std::vector<AwardFilter> filters;
    for (const bool claims : {true, false}) AddEveryBandAndGroup(filters, 1, 0, claims);
    const std::vector<int> alone = award.WorkedEach(filters);
    for (const AwardFilter& main : {AwardFilter{}, AwardFilter{std::int16_t{40}, {}, 2, true},
                                    AwardFilter{{}, ModeGroup::Cw, 1, false}}) {
      std::vector<int> beside;
      const AwardTally tally = award.TallyBeside(main, filters, beside);
      const AwardTally own = award.Tally(main);
      EXPECT_EQ(tally.records, own.records);
      EXPECT_EQ(tally.firstRecord, own.firstRecord);
      EXPECT_EQ(tally.earnedBy, own.earnedBy);
      EXPECT_EQ(tally.worked, own.worked);
      EXPECT_EQ(tally.claims.size(), own.claims.size());
      EXPECT_EQ(tally.unmatched.size(), own.unmatched.size());
      EXPECT_EQ(beside, alone);
    }
    // Each county's first counted record, as counted record by record.
    const AwardTally all = award.Tally({});
    std::vector<int> first(List().Counties().size(), 0);
    for (std::size_t i = log.records.size(); i-- > 0;) {
      for (const std::size_t county : log.counties[i]) first[county] = static_cast<int>(i + 1);
    }
    EXPECT_EQ(all.firstRecord, first);
    // Many tallies from one walk are the tallies one at a time.
    const std::vector<AwardTally> each = award.TallyEach(filters);
    ASSERT_EQ(each.size(), filters.size());
    for (std::size_t f = 0; f < filters.size(); ++f) {
      const AwardTally own = award.Tally(filters[f]);
      EXPECT_EQ(each[f].records, own.records) << "filter " << f;
      EXPECT_EQ(each[f].earnedBy, own.earnedBy) << "filter " << f;
      EXPECT_EQ(each[f].worked, own.worked) << "filter " << f;
    }
    ExpectWorkedAsTallied(award, filters, alone, seed);
  }
}

// Texts that credit nothing for a reason (county lines that do not adjoin, of three counties,
// with a place that is no target or a misspelt half), among enough misspelt ones for several
// threads: on one thread and on several, each text's reading is the matcher's own, its reason
// and nearest counties included.
TEST(AwardEngine, EachTextsReadingIsTheMatchersOwnWithItsReason) {
  std::mt19937 random(23);
  const auto& counties = List().Counties();
  std::vector<CountyRecord> records;
  std::set<std::string> texts;
  while (texts.size() < 900) {
    const std::size_t c = random() % counties.size();
    const std::string own = StoredForm(counties[c]);
    const std::string other = StoredForm(counties[random() % counties.size()]);
    std::string text;
    switch (random() % 5) {
      case 0: text = Upper(counties[c].name) + "/" + other; break;
      case 1: text = own + "/" + other + "/" + own; break;
      case 2: text = StoredPlace(List().NonTargets()[random() % List().NonTargets().size()]) + "/" + own; break;
      case 3: {
        std::string half = Upper(counties[c].name);
        half[random() % half.size()] = 'Q';
        text = half + "/" + other;
        break;
      }
      default: text = own, text[random() % (text.size() - 3)] = 'Q'; break;
    }
    if (text.size() > 25 || !texts.insert(text).second) continue;
    records.push_back(MakeRecord(text));
  }
  for (const unsigned threads : {1u, 4u}) {
    const AwardLog log(records, List(), Adjacent(), Suggestions::Offered, threads);
    ASSERT_EQ(log.TextCount(), texts.size());
    std::size_t reasons = 0, both = 0;
    for (std::size_t i = 0; i < log.TextCount(); ++i) {
      SCOPED_TRACE(std::string(log.StoredText(i)) + " on " + std::to_string(threads));
      const TextReading want = ReadCountyText(log.StoredText(i), List(), Adjacent(), Suggestions::Offered);
      const TextReading got = log.ReadingOf(i);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.counties[0], want.counties[0]);
      EXPECT_EQ(got.counties[1], want.counties[1]);
      EXPECT_EQ(got.state, want.state);
      EXPECT_EQ(got.reason, want.reason);
      EXPECT_EQ(got.suggestions, want.suggestions);
      reasons += want.reason.empty() ? 0 : 1;
      both += !want.reason.empty() && !want.suggestions.empty() ? 1 : 0;
    }
    EXPECT_GT(reasons, 300u);
    EXPECT_GT(both, 50u);
  }
}

// Few no-target records among few needed counties: the claims credit as many counties as an
// exhaustive search over every choice of each record finds.
TEST(AwardEngine, ClaimsCreditAsManyCountiesAsAnyChoiceWould) {
  // Hampton Roads and around Richmond: cities with several counties each, shared.
  const std::vector<std::string> cities = {"SUFFOLK CITY-VA", "CHESAPEAKE CITY-VA", "FRANKLIN CITY-VA",
                                           "EMPORIA CITY-VA", "PETERSBURG CITY-VA", "HOPEWELL CITY-VA",
                                           "COLONIAL HEIGHTS CITY-VA", "RICHMOND CITY-VA"};
  std::vector<std::size_t> around;
  for (const std::string& city : cities) {
    const CountyMatch m = MatchCounty(city, List(), Suggestions::Skipped);
    ASSERT_EQ(m.kind, MatchKind::NonTarget) << city;
    for (const std::size_t c : Adjacent().CountiesNextTo({true, m.index})) around.push_back(c);
  }
  std::sort(around.begin(), around.end());
  around.erase(std::unique(around.begin(), around.end()), around.end());
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    Generated log;
    // Most of the counties around are worked, so few remain to be claimed.
    for (const std::size_t c : around) {
      if (random() % 3 != 0) {
        log.records.push_back(MakeRecord(StoredForm(List().Counties()[c])));
        log.counties.push_back({c});
        log.place.push_back(-1);
        log.band.push_back(20);
        log.group.push_back(1);
      }
    }
    const int cityRecords = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < cityRecords; ++i) {
      const std::string& city = cities[random() % cities.size()];
      log.records.push_back(MakeRecord(city));
      log.counties.push_back({});
      log.place.push_back(static_cast<int>(MatchCounty(city, List(), Suggestions::Skipped).index));
      log.band.push_back(20);
      log.group.push_back(1);
    }
    std::vector<bool> worked(List().Counties().size(), false);
    for (const auto& credits : log.counties) {
      for (const std::size_t c : credits) worked[c] = true;
    }
    // Every record claims one of its needed neighbours or nothing; the most distinct counties.
    std::vector<std::size_t> cityAt;
    for (std::size_t i = 0; i < log.records.size(); ++i) {
      if (log.place[i] >= 0) cityAt.push_back(i);
    }
    std::set<std::size_t> taken;
    const std::function<int(std::size_t)> best = [&](std::size_t k) -> int {
      if (k == cityAt.size()) return 0;
      int most = best(k + 1);
      const auto place = static_cast<std::size_t>(log.place[cityAt[k]]);
      for (const std::size_t c : Adjacent().CountiesNextTo({true, place})) {
        if (worked[c] || taken.contains(c)) continue;
        taken.insert(c);
        most = std::max(most, 1 + best(k + 1));
        taken.erase(c);
      }
      return most;
    };
    const AwardTally tally = AwardLog(log.records, List(), Adjacent(), Suggestions::Skipped).Tally({});
    EXPECT_EQ(static_cast<int>(tally.claims.size()), best(0)) << "round " << round;
    EXPECT_EQ(tally.claimed, best(0));
  }
}

// Ties go to the place with the fewest choices, then alphabetically, and the same every run.
TEST(AwardEngine, ClaimTiesAreBrokenByFewestChoicesThenAlphabetically) {
  const CountyList list = CountyList::Parse(
      "XX\tAlpha\tcounty\t\nXX\tBravo\tcounty\t\nXX\tCharlie\tcounty\t\n"
      "XX\tAaa City\tindependent-city\t\nXX\tZzz City\tindependent-city\t\n"
      "XX\tMmm City\tindependent-city\t\n");
  const auto claims = [&](const std::string& adjacencyText, const std::vector<std::string>& texts) {
    const Adjacency adjacency = Adjacency::Parse(adjacencyText, list);
    std::vector<CountyRecord> records;
    for (const std::string& text : texts) records.push_back(MakeRecord(text));
    std::string result;
    for (const Claim& claim : AwardLog(records, list, adjacency).Tally({}).claims) {
      result += std::to_string(claim.record) + ":" + list.Counties()[claim.county].name + " ";
    }
    return result;
  };
  // Aaa has three choices, Zzz two: Zzz goes first and takes Alpha.
  EXPECT_EQ(claims("XX\tAaa City\tXX:Alpha|XX:Bravo|XX:Charlie\nXX\tZzz City\tXX:Alpha|XX:Bravo\n",
                   {"AAA CITY-XX", "ZZZ CITY-XX"}),
            "1:Bravo 2:Alpha ");
  // Two choices each: Aaa first, alphabetically.
  EXPECT_EQ(claims("XX\tAaa City\tXX:Alpha|XX:Charlie\nXX\tZzz City\tXX:Alpha|XX:Bravo\n",
                   {"ZZZ CITY-XX", "AAA CITY-XX"}),
            "1:Bravo 2:Alpha ");
  // An earlier choice moves to make room: Mmm's only county is the one Aaa took first.
  EXPECT_EQ(claims("XX\tAaa City\tXX:Alpha|XX:Bravo\nXX\tMmm City\tXX:Alpha\nXX\tZzz City\tXX:Bravo\n",
                   {"AAA CITY-XX", "MMM CITY-XX", "ZZZ CITY-XX"}),
            "2:Alpha 3:Bravo ");
  // Every place has two choices and the third finds both taken: the first two move along.
  EXPECT_EQ(claims("XX\tAaa City\tXX:Alpha|XX:Bravo\nXX\tMmm City\tXX:Bravo|XX:Charlie\n"
                   "XX\tZzz City\tXX:Alpha|XX:Bravo\n",
                   {"AAA CITY-XX", "MMM CITY-XX", "ZZZ CITY-XX"}),
            "1:Bravo 2:Charlie 3:Alpha ");
  // A worked county is not claimed; several records of one place claim in record order.
  EXPECT_EQ(claims("XX\tAaa City\tXX:Alpha|XX:Bravo|XX:Charlie\n",
                   {"AAA CITY-XX", "BRAVO-XX", "AAA CITY-XX", "AAA CITY-XX"}),
            "1:Alpha 3:Charlie ");
}

TEST(AwardEngine, KnownPlacesClaimTheirNeighbours) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> claimed;  // "Name ST"
  };
  const Case cases[] = {
      {{"CARSON CITY-NV"}, {"Douglas NV"}},
      {{"CARSON CITY-NV", "DOUGLAS-NV", "LYON-NV"}, {"Placer CA"}},
      {{"NORFOLK-VA", "NORFOLK CITY-VA"}, {}},
      {{"WASHINGTON DC", "WASHINGTON-DC", "DISTRICT OF COLUMBIA-DC"}, {"Arlington VA", "Montgomery MD", "Prince George's MD"}},
      {{"CHESAPEAKE-VA", "CHESAPEAKE CITY-VA"}, {"Camden NC", "Currituck NC"}},
  };
  for (const Case& c : cases) {
    std::vector<CountyRecord> records;
    for (const std::string& text : c.texts) records.push_back(MakeRecord(text));
    std::vector<std::string> claimed;
    for (const Claim& claim : AwardLog(records, List(), Adjacent()).Tally({}).claims) {
      claimed.push_back(List().Counties()[claim.county].name + " " + List().Counties()[claim.county].state);
    }
    std::sort(claimed.begin(), claimed.end());
    EXPECT_EQ(claimed, c.claimed) << c.texts[0];
  }
}

TEST(AwardEngine, BandsAndClassesAsAUserWritesThem) {
  const std::pair<const char*, int> bands[] = {{"20", 20}, {"20m", 20}, {"20M", 20}, {" 160m ", 160},
                                               {"70cm", -70}, {"1.25m", -125}, {"-70", -70},
                                               {"2", 2}};
  for (const auto& [text, band] : bands) EXPECT_EQ(ParseBand(text), band) << text;
  for (const char* bad : {"", "m", "0", "20x", "1.2.5m", "-20m", "1.m", "99999999", "20 m"}) {
    EXPECT_FALSE(ParseBand(bad)) << bad;
  }
  for (const int band : {20, 2, -70, -125, -23}) {
    EXPECT_EQ(ParseBand(BandName(static_cast<std::int16_t>(band))), band) << band;
  }
  EXPECT_EQ(BandName(-125), "1.25m");
  EXPECT_EQ(BandName(-70), "70cm");
  const int classes[][3] = {{0, 0, 500},       {499, 0, 500},      {500, 500, 1000},
                            {2999, 2500, 3000}, {3000, 3000, 3077}, {3076, 3000, 3077},
                            {3077, 3077, 0}};
  for (const auto& c : classes) {
    EXPECT_EQ(ClassReached(c[0], 3077), c[1]) << c[0];
    EXPECT_EQ(NextClass(c[0], 3077), c[2]) << c[0];
  }
}

// Texts that fill the field and differ in its last byte alone are two texts.
TEST(AwardEngine, TextsDifferingInTheFieldsLastByteAreReadApart) {
  const AwardLog log({MakeRecord("PRINCE GEORGE'S COUNTY-MD"), MakeRecord("PRINCE GEORGE'S COUNTY-ME"),
                      MakeRecord("PRINCE GEORGE'S COUNTY-MD")},
                     List(), Adjacent(), Suggestions::Skipped);
  ASSERT_EQ(log.TextCount(), 2u);
  EXPECT_EQ(log.ReadingOf(0).kind, TextReading::Kind::County);
  EXPECT_EQ(log.ReadingOf(1).kind, TextReading::Kind::Unmatched);
  EXPECT_EQ(log.TextOfRecord(2), "PRINCE GEORGE'S COUNTY-ME");
  EXPECT_EQ(log.Tally({}).records[log.ReadingOf(0).counties[0]], 2);
}

// A log of many distinct mistyped texts (some without a state, some county lines, places that
// are no target), each one to three times.
std::vector<CountyRecord> ManyMistypedRecords(std::set<std::string>& texts) {
  std::mt19937 random(19);
  std::vector<CountyRecord> records;
  const auto& counties = List().Counties();
  while (records.size() < 4000) {
    const County& county = counties[random() % counties.size()];
    std::string text = StoredForm(county);
    switch (random() % 5) {
      case 0: text = text.substr(0, text.size() - 3); break;  // no state
      case 1: text = county.name + "/" + StoredForm(counties[random() % counties.size()]); break;
      case 2: text = "BALTIMORE CITY-MD"; break;
      default: break;
    }
    if (text.size() > 25) continue;
    text[random() % text.size()] = static_cast<char>('A' + random() % 26);
    for (int copies = 1 + static_cast<int>(random() % 3); copies > 0; --copies) {
      records.push_back(MakeRecord(text, random() % 2 ? 20 : 40, random() % 2 ? "CW" : "SSB"));
    }
    texts.insert(text);
  }
  return records;
}

// Every text's reading and the tally are the same in both.
void ExpectTheSameLog(const AwardLog& one, const AwardLog& several) {
  ASSERT_EQ(several.TextCount(), one.TextCount());
  std::size_t suggested = 0;
  for (std::size_t i = 0; i < one.TextCount(); ++i) {
    SCOPED_TRACE(one.StoredText(i));
    ASSERT_EQ(several.StoredText(i), one.StoredText(i));
    const TextReading a = one.ReadingOf(i), b = several.ReadingOf(i);
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.counties[0], a.counties[0]);
    EXPECT_EQ(b.counties[1], a.counties[1]);
    EXPECT_EQ(b.aliases[0], a.aliases[0]);
    EXPECT_EQ(b.aliases[1], a.aliases[1]);
    EXPECT_EQ(b.state, a.state);
    EXPECT_EQ(b.place, a.place);
    EXPECT_EQ(b.reason, a.reason);
    EXPECT_EQ(b.suggestions, a.suggestions);
    suggested += a.suggestions.empty() ? 0 : 1;
  }
  EXPECT_GT(suggested, 1000u);
  const AwardTally a = one.Tally({}), b = several.Tally({});
  EXPECT_EQ(b.records, a.records);
  EXPECT_EQ(b.earnedBy, a.earnedBy);
  EXPECT_EQ(b.claimOf, a.claimOf);
  ASSERT_EQ(b.unmatched.size(), a.unmatched.size());
  for (std::size_t i = 0; i < a.unmatched.size(); ++i) {
    EXPECT_EQ(b.unmatched[i].reading, a.unmatched[i].reading);
    EXPECT_EQ(b.unmatched[i].records, a.unmatched[i].records);
  }
}

// Read on several threads, the log is the same log as read on one. The threads' list is a
// fresh one, so they also make its indexes.
TEST(AwardEngine, ALogReadOnSeveralThreadsIsTheLogReadOnOne) {
  std::set<std::string> texts;
  const std::vector<CountyRecord> records = ManyMistypedRecords(texts);
  ASSERT_GT(texts.size(), 1500u);
  const AwardLog one(records, List(), Adjacent(), Suggestions::Offered, 1);
  const CountyList list = CountyList::LoadDefault();
  const Adjacency adjacency = Adjacency::LoadDefault(list);
  const AwardLog several(records, list, adjacency, Suggestions::Offered, 4);
  ExpectTheSameLog(one, several);
}

// Read a block at a time, the texts read by the other threads while the blocks still come,
// and the log longer than its count said (it grew since): the texts and their places move
// under the readers, and the log is still the one read whole on one thread.
TEST(AwardEngine, ALogReadInBlocksWhileItsTextsAreReadIsTheLogReadOnOne) {
  std::set<std::string> texts;
  const std::vector<CountyRecord> records = ManyMistypedRecords(texts);
  const AwardLog one(records, List(), Adjacent(), Suggestions::Offered, 1);
  for (const std::size_t counted : {std::size_t{0}, std::size_t{300}, records.size()}) {
    SCOPED_TRACE("counted " + std::to_string(counted));
    std::size_t at = 0;
    const auto blocks = [&] {
      const std::size_t from = std::exchange(at, std::min(at + 97, records.size()));
      return std::span<const CountyRecord>(records).subspan(from, at - from);
    };
    const AwardLog several(counted, blocks, List(), Adjacent(), Suggestions::Offered, 4);
    ExpectTheSameLog(one, several);
  }
}

}  // namespace
}  // namespace countylog::testing
