// The award's rules in one place, pure (no descriptors, no output): what a county text credits
// (one county, both counties of a county line, a place that is no target), the records of each
// county under a band or mode-group filter, repeat passes, and the claims of no-target records
// for adjoining counties. progress, check, map and book all count through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "commands/award/mode_groups.h"
#include "log/county_record.h"

namespace countylog {

// The award's classes: 500 to 3,000 by 500, then all 3,077.
// The class `worked` reaches (0 below the first), and the next one (0 when all are worked).
int ClassReached(int worked, int total);
int NextClass(int worked, int total);

// What a stored county text credits.
struct TextReading {
  enum class Kind { County, CountyLine, NonTarget, Unmatched };
  Kind kind = Kind::Unmatched;
  std::size_t counties[2] = {0, 0};  // County: [0]; CountyLine: both, in the text's order
  int aliases[2] = {-1, -1};         // the alias each named (an Alaska borough), -1 for the name
  std::string state;                 // the state the text names (a line: its second's); may be empty
  std::size_t place = 0;             // NonTarget: into NonTargets()
  std::string reason;                // Unmatched: why, when more than "no such county"
  std::vector<std::size_t> suggestions;  // Unmatched: the nearest counties
  int CountyCount() const { return kind == Kind::County ? 1 : kind == Kind::CountyLine ? 2 : 0; }
};

// One county (JACKSON-MS) or a county line of two (JACKSON/HARRISON-MS, both in MS;
// JACKSON-MS/MOBILE-AL): a line credits both when both are counties and they adjoin.
TextReading ReadCountyText(std::string_view text, const CountyList& list,
                           const Adjacency& adjacency, Suggestions suggestions);

// What is counted: every record, or those on one band (as stored) or in one mode group; a
// county is worked at pass N when N records of it are counted.
struct AwardFilter {
  std::optional<std::int16_t> band;
  std::optional<ModeGroup> group;
  int pass = 1;
  bool claims = true;
};

struct Claim {
  int record = 0;          // its number in the log, from 1
  std::size_t place = 0;   // into NonTargets()
  std::size_t county = 0;  // into Counties()
};

struct StateTally {
  std::string state;
  int worked = 0;   // claims included
  int claimed = 0;
  int total = 0;
  std::vector<std::size_t> needed;  // in the list's order
};

// A text that credits no county, with its counted records.
struct TextTally {
  std::size_t reading = 0;  // into AwardLog::Texts()
  int records = 0;
  int firstRecord = 0;
};

struct ModeTally {
  std::string mode;  // trimmed, upper case; empty for a blank mode
  int records = 0;
};

struct AwardTally {
  AwardFilter filter;
  int total = 0;
  int worked = 0;   // counties worked at the pass, claims included
  int claimed = 0;  // of them, worked through a claim alone
  std::vector<int> records;      // per county: the counted records that credit it
  std::vector<int> firstRecord;  // per county: the first of them, 0 for none
  std::vector<int> earnedBy;     // per county: the one that reaches the pass, 0 for none
  std::vector<int> claimOf;      // per county: into claims, -1 for none
  std::vector<Claim> claims;     // in record order
  std::vector<StateTally> states;  // every state of the list, in its order
  std::vector<TextTally> unmatched, noTarget;  // in order of first record
  std::vector<int> placeRecords;    // per no-target place: its counted records
  std::vector<ModeTally> unknownModes;  // modes in no group, in order first met
  // Counted records that name a county by one of its aliases: (county, alias).
  std::map<std::pair<std::size_t, int>, int> aliasRecords;
  int highestPass = 0;      // the most records of one county (a claim counts one)
  int atHighestPass = 0;    // the counties with that many

  int Count(std::size_t county) const { return records[county] + (claimOf[county] >= 0 ? 1 : 0); }
  bool Worked(std::size_t county) const { return Count(county) >= filter.pass; }
  const StateTally* State(std::string_view code) const;
};

// The log read once for the award: every distinct text read once.
class AwardLog {
 public:
  AwardLog(std::span<const CountyRecord> records, const CountyList& list,
           const Adjacency& adjacency, Suggestions suggestions = Suggestions::Offered);
  // A few records written out in place.
  AwardLog(std::initializer_list<CountyRecord> records, const CountyList& list,
           const Adjacency& adjacency, Suggestions suggestions = Suggestions::Offered)
      : AwardLog(std::span<const CountyRecord>(records.begin(), records.size()), list, adjacency,
                 suggestions) {}

  AwardTally Tally(const AwardFilter& filter) const;
  // The records counted under the filter that credit one county (claims aside).
  int CountedRecords(std::size_t county, const AwardFilter& filter) const;
  // Calls each(band, group) for every record crediting the county (group -1: a mode in none).
  template <typename Each>
  void EachRecordOf(std::size_t county, Each&& each) const {
    for (const Entry& entry : entries_) {
      const TextReading& reading = texts_[entry.text].reading;
      for (int c = 0; c < reading.CountyCount(); ++c) {
        if (reading.counties[c] == county) each(entry.band, entry.group);
      }
    }
  }
  // The bands the log holds, in metres as stored (0, no band, left out), longest first.
  std::vector<std::int16_t> Bands() const;

  // The distinct texts, each with its reading and its text as stored.
  struct Text {
    std::string stored;
    TextReading reading;
  };
  const std::vector<Text>& Texts() const { return texts_; }
  // A text's reading: the log's own when the log holds it, else read now.
  TextReading Read(std::string_view text, Suggestions suggestions) const;
  // The stored county text of record n (from 1).
  const std::string& TextOfRecord(int record) const;

  const CountyList& List() const { return list_; }
  const Adjacency& Adjacent() const { return adjacency_; }
  std::size_t RecordCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t text;
    std::int16_t band;
    std::int8_t group;  // a ModeGroup, or -1 for a mode in none
    std::uint32_t mode;  // into modes_
  };
  bool Counted(const Entry& entry, const AwardFilter& filter) const;
  void ChooseClaims(AwardTally& tally, const std::vector<std::vector<int>>& recordsOfPlace) const;

  // Looked up by the record's bytes, without a string made for each record.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  const CountyList& list_;
  const Adjacency& adjacency_;
  std::vector<Text> texts_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> textIndex_;
  std::vector<Entry> entries_;
  std::vector<std::string> modes_;  // distinct modes, trimmed and upper case
  std::vector<std::size_t> countyState_;  // per county: its state's place in States()
  std::vector<std::size_t> countyRank_;  // per county: its place in alphabetical order
  std::vector<std::size_t> placeRank_;   // per no-target place, likewise
};

// A band as a user gives it: metres as stored (20), or with its unit (20m, 70cm, 1.25m):
// centimetres are stored negative (-70). nullopt when it is no band.
std::optional<std::int16_t> ParseBand(std::string_view text);
// A stored band as shown: 20m, 70cm.
std::string BandName(std::int16_t band);

}  // namespace countylog
