// COU.FIX beside the log: stored county texts that mean another county, one
// "stored text<TAB>county" line each, written by `countylog fix` and editable by hand. The
// commands that count read a text as its county says; the records themselves never change.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "log/county_record.h"

namespace countylog {

inline constexpr const char* kCorrectionsFile = "COU.FIX";

struct Correction {
  std::string text;    // the stored county text, its blanks around it dropped (bytes)
  std::string county;  // what it means, as the county field would hold it (bytes)
};

class Corrections {
 public:
  // The file's lines; a line that is no sound entry is left out and told in `problems`
  // ("COU.FIX line 3: ..."). Blank lines and lines starting with '#' are no entries.
  static Corrections Parse(std::string_view file, const CountyList& list,
                           std::vector<std::string>& problems);

  // The county a stored text is read as, or nullptr when it has no entry.
  const std::string* CountyOf(std::string_view storedText) const;
  // The entries in the file's order (the last of one text where it is given twice).
  const std::vector<Correction>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<Correction> entries_;
  std::unordered_map<std::string, std::size_t> byText_;
};

// Why a county may not stand in an entry (it matches nothing of the award's list, or is
// longer than the county field); empty when it may.
std::string CorrectionRefusal(std::string_view county, const CountyList& list);

// One line of the file, without its line end.
std::string CorrectionLine(const Correction& correction);
// The file with the text's entry replaced by this one (or this one added at the end); every
// other line is kept as it was.
std::string WithCorrection(std::string_view file, const Correction& correction);
// The file without the text's entries; `removed` says whether there was one.
std::string WithoutCorrection(std::string_view file, std::string_view text, bool& removed);

// The records with each corrected county text replaced by its county, for the counting
// commands.
LogRecords CorrectedRecords(LogRecords records, const Corrections& corrections);
void CorrectRecords(std::span<CountyRecord> records, const Corrections& corrections);
// The log's records a block at a time, read into block and corrected there, an empty block
// after the last: for a count that never holds the log whole.
inline constexpr std::size_t kCountedBlock = 1024;  // records (58 KiB) a block
std::function<std::span<const CountyRecord>()> CorrectedBlocks(LogRecordReader& reader,
                                                               std::span<CountyRecord> block,
                                                               const Corrections& corrections);

}  // namespace countylog
