// `countylog book`: the list an application is made with: a summary, then state by state every
// award county with the record (or the claim) that earns it, or room to write one in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/award.h"
#include "commands/commands.h"
#include "commands/map/atlas.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

// One self-contained HTML page (no script, no external reference) printed on US Letter, each
// state on a page of its own with its map at the head; the atlas may be null (no maps).
std::string BookHtml(const AwardLog& log, std::span<const CountyRecord> records,
                     const AwardFilter& filter, const Atlas* atlas);
// One row per award county.
std::string BookCsv(const AwardLog& log, std::span<const CountyRecord> records,
                    const AwardFilter& filter, const TextForm& form);

struct BookArgs {
  std::string output;           // empty: book.html or book.csv; "-": standard output
  std::string format = "html";  // or "csv"
  AwardFilter filter;
};

int RunBook(const BookArgs& args, const CommandIo& io);

}  // namespace countylog
