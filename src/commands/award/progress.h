// `countylog progress`: the award's counties worked, state by state, and what is left.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

struct StateProgress {
  std::string state;
  int worked = 0;
  int total = 0;
  std::vector<std::size_t> needed;  // counties not worked, in the list's order
};

// A stored text that credits nothing, with its number of records.
struct TextCount {
  std::string text;
  int records = 0;
  std::vector<std::size_t> suggestions;  // Unmatched: nearest counties
  std::size_t place = 0;                 // NonTarget: into NonTargets()
  std::string state;                     // the state the text names; empty when none
};

struct Progress {
  int worked = 0;  // distinct counties
  int total = 0;   // 3,077
  std::vector<StateProgress> states;  // every state of the list, in its order
  std::vector<TextCount> unmatched;   // in the order first met in the log
  std::vector<TextCount> noTarget;
};

Progress ComputeProgress(const std::vector<CountyRecord>& records, const CountyList& list);

// The award's next tier after `worked`: every 500 up to 3,000, then all; 0 when all are worked.
int NextTier(int worked, int total);

enum class ProgressFormat { Text, Csv, Json };
struct ProgressOptions {
  std::vector<std::string> states;  // upper case; empty: all
  bool needed = false;
  ProgressFormat format = ProgressFormat::Text;
  TextForm form;  // record text for the reader at hand
};

std::string FormatProgress(const Progress& progress, const CountyList& list,
                           const ProgressOptions& options);

}  // namespace countylog
