// The award's rules in one place, pure (no descriptors, no output): what a county text credits
// (one county, both counties of a county line, a place that is no target), the records of each
// county under a band or mode-group filter, repeat passes, and the claims of no-target records
// for adjoining counties. progress, check, map and book all count through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  std::size_t reading = 0;  // the log's text: AwardLog::StoredText, ReadingOf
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
  // The texts the matcher must read are shared among at most `threads` threads (this one
  // included); the log is the same for any number.
  static constexpr unsigned kThreads = 4;
  AwardLog(std::span<const CountyRecord> records, const CountyList& list,
           const Adjacency& adjacency, Suggestions suggestions = Suggestions::Offered,
           unsigned threads = kThreads);
  // The log's records a block at a time (an empty block after the last), count of them in
  // all: the log is never held whole.
  using RecordBlocks = std::function<std::span<const CountyRecord>()>;
  AwardLog(std::size_t count, const RecordBlocks& blocks, const CountyList& list,
           const Adjacency& adjacency, Suggestions suggestions = Suggestions::Offered,
           unsigned threads = kThreads);
  // A few records written out in place.
  AwardLog(std::initializer_list<CountyRecord> records, const CountyList& list,
           const Adjacency& adjacency, Suggestions suggestions = Suggestions::Offered)
      : AwardLog(std::span<const CountyRecord>(records.begin(), records.size()), list, adjacency,
                 suggestions) {}

  AwardTally Tally(const AwardFilter& filter) const;
  // A tally under each filter, the log read once for all: the same as Tally for each.
  std::vector<AwardTally> TallyEach(const std::vector<AwardFilter>& filters) const;
  // The counties worked under each filter, claims included: Tally(filter).worked for each, the
  // log read once for all and nothing else kept.
  std::vector<int> WorkedEach(const std::vector<AwardFilter>& filters) const;
  // Tally(filter), and WorkedEach(others) into `worked`, the log read once for both.
  AwardTally TallyBeside(const AwardFilter& filter, const std::vector<AwardFilter>& others,
                         std::vector<int>& worked) const;
  // The records counted under the filter that credit one county (claims aside).
  int CountedRecords(std::size_t county, const AwardFilter& filter) const;
  // Calls each(band, group) for every record crediting the county (group -1: a mode in none).
  template <typename Each>
  void EachRecordOf(std::size_t county, Each&& each) const {
    for (const Entry& entry : entries_) {
      const Reading& reading = readings_[entry.text];
      for (int c = 0; c < reading.CountyCount(); ++c) {
        if (reading.counties[c] == county) each(kinds_[entry.kind].band, modes_[kinds_[entry.kind].mode].group);
      }
    }
  }
  // The bands the log holds, in metres as stored (0, no band, left out), longest first.
  std::vector<std::int16_t> Bands() const { return bands_; }

  // The distinct texts (in the order first met): each as stored, and its reading.
  std::size_t TextCount() const { return readings_.size(); }
  std::string_view StoredText(std::size_t text) const;
  TextReading ReadingOf(std::size_t text) const;
  // Its nearest counties and its reason alone, as ReadingOf has them, held by the log.
  std::span<const std::uint32_t> NearestOf(std::size_t text) const;
  std::string_view ReasonOf(std::size_t text) const;
  // The state its reading names, without the rest of the reading.
  std::string_view StateOf(std::size_t text) const {
    const char* state = readings_[text].state;
    return std::string_view(state, state[0] == 0 ? 0 : state[1] == 0 ? 1 : 2);
  }
  // The same, a text at a time.
  struct Text {
    std::string stored;
    TextReading reading;
  };
  class TextList {
   public:
    explicit TextList(const AwardLog& log) : log_(log) {}
    std::size_t size() const { return log_.TextCount(); }
    Text operator[](std::size_t text) const {
      return {std::string(log_.StoredText(text)), log_.ReadingOf(text)};
    }

   private:
    const AwardLog& log_;
  };
  TextList Texts() const { return TextList(*this); }
  // A text's reading: the log's own when the log holds it, else read now.
  TextReading Read(std::string_view text, Suggestions suggestions) const;
  // The stored county text of record n (from 1).
  std::string TextOfRecord(int record) const;

  const CountyList& List() const { return list_; }
  const Adjacency& Adjacent() const { return adjacency_; }
  std::size_t RecordCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint16_t text;
    std::uint16_t kind;  // into kinds_
  };
  // A distinct band and mode of the log's records.
  struct Kind {
    std::int16_t band;
    std::uint16_t mode;  // into modes_
  };
  // A distinct stored mode: its group (-1 for none) and, when in none, into unknownModes_.
  struct Mode {
    std::int8_t group;
    std::uint32_t unknown;
  };
  // A TextReading in few bytes: most texts name one county and need nothing more.
  struct Reading {
    std::uint32_t counties[2] = {0, 0};  // NonTarget: [0] is the place
    std::int16_t aliases[2] = {-1, -1};
    std::uint8_t kind = kUnmatched;  // a TextReading::Kind
    std::uint8_t nearestCount = 0;
    char state[2] = {0, 0};       // a state code is two letters; none: zeros
    std::uint32_t nearestAt = 0;  // into nearest_
    std::uint32_t reason = 0;     // into reasons_ from 1; 0 for none
    static constexpr std::uint8_t kUnmatched = static_cast<std::uint8_t>(TextReading::Kind::Unmatched);
    TextReading::Kind Kind() const { return static_cast<TextReading::Kind>(kind); }
    int CountyCount() const {
      return Kind() == TextReading::Kind::County ? 1 : Kind() == TextReading::Kind::CountyLine ? 2 : 0;
    }
  };
  using Field = std::array<char, 25>;  // a record's county field, as stored

  bool Counted(const Entry& entry, const AwardFilter& filter) const;
  // Whether each filter counts each kind of record: [filter * kinds + kind].
  std::vector<std::uint8_t> CountedKinds(const std::vector<AwardFilter>& filters) const;
  struct Counting;
  Counting Begin(const AwardFilter& filter) const;
  void Count(Counting& counting, std::size_t entry, const Mode& mode, const Reading& reading) const;
  AwardTally Finish(Counting& counting) const;
  // The counties worked under filters at the first pass, marked in one walk: each filter a bit
  // of each county's mask of the filters it has a counted record under.
  struct Marking;
  static constexpr std::size_t kMostMarked = 32;
  bool Markable(const std::vector<AwardFilter>& filters) const;
  Marking BeginMarking(const std::vector<AwardFilter>& filters) const;
  void Mark(Marking& marking, const Entry& entry, const Reading& reading) const;
  std::vector<int> FinishMarking(const Marking& marking, const std::vector<AwardFilter>& filters) const;
  // Each record counted into each counting, and marked when there is a marking.
  void Walk(std::vector<Counting>& countings, const std::vector<std::uint8_t>& counted, Marking* marking) const;
  void ChooseClaims(AwardTally& tally, const std::vector<std::vector<int>>& recordsOfPlace) const;
  // Each place's claimed counties, alphabetically: a maximum matching of the places' counted
  // records onto the adjoining counties without a counted record.
  std::vector<std::vector<std::size_t>> ClaimedCounties(std::span<const int> records,
                                                        std::span<const int> placeRecords) const;
  // All but where its nearest counties and reason are kept.
  static Reading Packed(const TextReading& reading);
  // The text of a county field: into texts, or -1 when the log holds none.
  std::int64_t FindText(const Field& field) const;

  const CountyList& list_;
  const Adjacency& adjacency_;
  std::vector<Field> fields_;      // per text
  std::vector<Reading> readings_;  // per text
  std::vector<std::uint32_t> nearest_;
  std::vector<std::string> reasons_;
  // The texts by their field's hash, open addressing: (hash << 32 | text + 1), 0 for none.
  std::vector<std::uint64_t> slots_;
  std::vector<Entry> entries_;
  std::vector<Kind> kinds_;
  std::vector<Mode> modes_;
  std::vector<std::string> unknownModes_;  // distinct modes in no group, trimmed and upper case
  std::vector<std::int16_t> bands_;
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
