// `countylog book`: the list an application is made with: a summary, then state by state every
// award county with the record (or the claim) that earns it, or room to write one in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/award.h"
#include "commands/award/progress.h"
#include "commands/map/county_tally.h"
#include "commands/commands.h"
#include "commands/map/atlas.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

class ByteSink;

// The records a book shows (each county's earning record, each claim's), by number.
struct ShownRecords {
  std::size_t logRecords = 0;         // the log's records in all
  std::vector<int> numbers;           // ascending
  std::vector<std::string> texts;     // the numbers' county texts, as corrected
  std::vector<CountyRecord> records;  // the numbers' records
  const CountyRecord& Of(int number) const { return records[At(number)]; }
  const std::string& TextOf(int number) const { return texts[At(number)]; }

 private:
  std::size_t At(int number) const;
};

// What a book shows, taken from the counted log, which it need not outlive; the records
// themselves are read after.
struct BookFacts {
  AwardTally tally;
  ShownRecords records;
  std::vector<EndorsementRow> endorsements;  // none under a band or a group
  std::optional<CountyTally> mapTally;       // for the states' maps
};
BookFacts BookFactsOf(const AwardLog& log, const AwardFilter& filter, bool maps);

// One self-contained HTML page (no script, no external reference) printed on US Letter, each
// state on a page of its own with its map at the head; the atlases may be null (no maps).
// Written a state at a time; false once a write failed.
bool BookHtml(const CountyList& list, const BookFacts& facts, const AwardFilter& filter,
              const StateAtlases* atlases, ByteSink& sink);
// One row per award county.
bool BookCsv(const CountyList& list, const BookFacts& facts, const TextForm& form, ByteSink& sink);

struct BookArgs {
  std::string output;           // empty: book.html or book.csv; "-": standard output
  std::string format = "html";  // or "csv"
  AwardFilter filter;
};

int RunBook(const BookArgs& args, const CommandIo& io);

}  // namespace countylog
