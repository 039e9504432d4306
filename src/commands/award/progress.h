// `countylog progress`: the award's counties worked, state by state, and what is left, as the
// award engine counts them under the filters given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

struct StateProgress {
  std::string state;
  int worked = 0;   // claims included
  int claimed = 0;
  int total = 0;
  std::vector<std::size_t> needed;  // counties not worked, in the list's order
};

// A stored text that credits nothing, with its number of records.
struct TextCount {
  std::string text;
  int records = 0;
  std::vector<std::size_t> suggestions;  // Unmatched: nearest counties
  std::size_t place = 0;                 // NonTarget: into NonTargets()
  std::string reason;                    // Unmatched: why, beyond matching no county
  std::string state;                     // the state the text names; empty when none
};

// A no-target record credited to an adjoining county.
struct ClaimLine {
  int record = 0;
  std::string text;  // the record's county text as stored
  std::size_t place = 0;
  std::size_t county = 0;
};

// One band or mode group: the counties worked on it alone.
struct EndorsementRow {
  std::string name;  // "20m", "SSB"
  bool band = true;
  int worked = 0;
  int total = 0;
};

struct Progress {
  AwardFilter filter;
  int worked = 0;   // distinct counties, claims included
  int claimed = 0;  // of them, through claims alone
  int total = 0;    // 3,077
  int highestPass = 0;    // the most records of one county
  int atHighestPass = 0;  // the counties worked that many times
  std::vector<StateProgress> states;  // every state of the list, in its order
  std::vector<TextCount> unmatched;   // in the order first met in the log
  std::vector<TextCount> noTarget;
  std::vector<ClaimLine> claims;      // in record order
  std::vector<ModeTally> unknownModes;
  std::vector<EndorsementRow> endorsements;  // without a filter: each band, then each group
};

// The progress under the filter; endorsements adds a row per band of the log and per group.
Progress ComputeProgress(const AwardLog& log, const AwardFilter& filter, bool endorsements);
// The endorsement rows alone: each band of the log, then each group, under the filter.
std::vector<EndorsementRow> Endorsements(const AwardLog& log, const AwardFilter& filter, int total);

// The award's next tier after `worked`: every 500 up to 3,000, then all; 0 when all are worked.
int NextTier(int worked, int total);

enum class ProgressFormat { Text, Csv, Json };
struct ProgressOptions {
  std::vector<std::string> states;  // upper case; empty: all
  bool needed = false;
  bool passGiven = false;  // --pass was given: no line for the highest pass under way
  ProgressFormat format = ProgressFormat::Text;
  TextForm form;  // record text for the reader at hand
};

std::string FormatProgress(const Progress& progress, const CountyList& list,
                           const ProgressOptions& options);

// "on 20m, in CW, pass 2": the filter in words, empty for none.
std::string FilterWords(const AwardFilter& filter);

}  // namespace countylog
