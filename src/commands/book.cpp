/*
 * Writes a record book of an award's counties as an HTML page or a CSV table, without holding the
 * whole log. RunBook goes through the log twice: the first pass counts it, and BookFactsOf takes
 * from that count the tally, the record numbers to show and their county texts; the second pass
 * keeps the records with those numbers. BookHtml and BookCsv then walk the tally's states and
 * fetch records by number through ShownRecords. That lookup needs the numbers sorted and without
 * duplicates, with texts and records in the same positions, so the records must be filled before
 * either writer runs.
 */
#include "commands/book.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/award/progress.h"
#include "commands/command_log.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_view.h"
#include "commands/map/svg_map.h"
#include "commands/output_file.h"
#include "commands/record_text.h"
#include "log/system_calls.h"

namespace countylog {

namespace {

// What earns a county in the book: a record, a claim through one, or nothing yet.
struct Earning {
  enum class Kind { Record, Claim, Needed } kind = Kind::Needed;
  // Stays 0 for Needed. Record numbers start at 1, so 0 can't be mistaken for a record.
  int record = 0;
};

// The award's counties of one state, in alphabetical order, as the book lists them.
std::vector<std::size_t> CountiesByName(const CountyList& list, const std::string& state) {
  // Holds positions in list.Counties(), the same index the tally's per-county arrays use, so the
  // result can go straight to EarningOf.
  std::vector<std::size_t> counties;
  for (std::size_t c = 0; c < list.Counties().size(); ++c) {
    if (list.Counties()[c].state == state) counties.push_back(c);
  }
  std::stable_sort(counties.begin(), counties.end(), [&](std::size_t a, std::size_t b) {
    return list.Counties()[a].name < list.Counties()[b].name;
  });
  return counties;
}

// A record of the county's own wins over a claim. claimOf holds a position in tally.claims,
// negative when there is none, and it is followed only if the tally also calls the county worked;
// otherwise the county comes out as Needed.
Earning EarningOf(const AwardTally& tally, std::size_t county) {
  if (tally.earnedBy[county] > 0) return {Earning::Kind::Record, tally.earnedBy[county]};
  if (tally.Worked(county) && tally.claimOf[county] >= 0) {
    return {Earning::Kind::Claim, tally.claims[static_cast<std::size_t>(tally.claimOf[county])].record};
  }
  return {};
}

// Escaping comes last, so that whatever Shown yields for the record's bytes is escaped as well.
std::string Html(std::string_view bytes) { return XmlEscaped(Shown(bytes)); }

// Band 0 stands for no band and gives an empty cell instead of a name.
std::string BandText(std::int16_t band) { return band == 0 ? std::string() : BandName(band); }

// Puts its text in as it stands: callers must escape anything that comes from the log or the lists
// first, as they do with Html or XmlEscaped.
std::string Td(std::string_view html, std::string_view css = {}) {
  std::string cell = css.empty() ? "<td>" : "<td class=\"" + std::string(css) + "\">";
  return cell + std::string(html) + "</td>";
}

// Both lookups use 0 for none: no class reached yet, or no further class. With 620 worked and a
// next class of 1000, the line ends with 380 to go.
std::string ClassLine(int worked, int total) {
  const int reached = ClassReached(worked, total);
  const int next = NextClass(worked, total);
  std::string line = reached == 0 ? "No class reached yet" : "Class reached: " + Thousands(reached);
  if (next != 0) line += "; next class " + Thousands(next) + ", " + Thousands(next - worked) + " to go";
  return line + ".";
}

// On paper each state starts a new page, a table's head repeats on every page it runs over, and no
// row is split between pages. Rows of needed counties get a fixed height, which leaves room for
// writing by hand. On a screen, a rule and a margin set the states apart.
constexpr std::string_view kStyle =
    "<style>\n"
    "@page{size:letter portrait;margin:0.5in}\n"
    "body{font-family:DejaVu Sans,Verdana,sans-serif;font-size:9pt;color:#000;margin:0}\n"
    "h1{font-size:16pt;margin:0 0 .4em}h2{font-size:13pt;margin:0 0 .3em}\n"
    "h3{font-size:11pt;margin:1em 0 .3em}\n"
    "section.state{break-before:page;page-break-before:always}\n"
    ".map svg{display:block;width:100%;height:auto;max-height:3.6in;margin:0 0 .4em}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "thead{display:table-header-group}\n"
    "tr{break-inside:avoid;page-break-inside:avoid}\n"
    "th,td{border-bottom:.5pt solid #888;padding:2pt 4pt;text-align:left;vertical-align:top}\n"
    "th{border-bottom:1pt solid #000}td.n,th.n{text-align:right}\n"
    "tr.needed td{height:14pt}\n"
    "@media screen{body{margin:1em auto;max-width:8in;padding:0 1em}"
    "section.state{border-top:2px solid #333;margin-top:2em;padding-top:1em}}\n"
    "</style>\n";

// A map's SVG as a part of the page, piece by piece as it is drawn: without its XML declaration.
class SvgBody {
 public:
  // Keeps a reference to the function, not a copy, so the function must outlive this object; a
  // lambda passed here directly would become a temporary that is gone after the constructor.
  explicit SvgBody(const std::function<void(std::string_view)>& put) : put_(put) {}
  // The declaration may be split over pieces at any byte, so pieces gather in head_ until it is
  // clear whether there is one and where it ends. After that each piece goes straight through.
  void operator()(std::string_view piece) {
    if (!heading_) return put_(piece);
    head_ += piece;
    const bool declared = head_.starts_with("<?xml");
    // Too short to tell: "<?x" could still become a declaration, so it waits. "<sv" can't, so it
    // goes on at once.
    if (!declared && head_.size() < 5 && std::string_view("<?xml").starts_with(head_)) return;
    // A declaration has begun but its line isn't complete; the cut needs the newline.
    if (declared && head_.find('\n') == std::string::npos) return;
    End();
  }
  // The head, when the pieces end within it.
  void End() {
    // Makes a second call harmless: the operator calls this once the head is settled, and BookHtml
    // calls it again after the drawing.
    if (!heading_) return;
    heading_ = false;
    // The newline goes with the declaration, so the page continues with the line after it.
    if (head_.starts_with("<?xml")) head_.erase(0, head_.find('\n') + 1);
    put_(head_);
    head_.clear();
  }

 private:
  const std::function<void(std::string_view)>& put_;
  bool heading_ = true;
  std::string head_;
};

}  // namespace

// Binary search, so numbers must be ascending. With numbers 4, 9 and 17, At(9) gives 1, the
// position in both texts and records. lower_bound stops at the first number not below the one
// sought, so At(10) lands on 17, and the comparison turns that into an exception instead of the
// wrong record.
std::size_t ShownRecords::At(int number) const {
  const auto at = std::lower_bound(numbers.begin(), numbers.end(), number);
  if (at == numbers.end() || *at != number) throw std::logic_error("a record the book shows was not read");
  return static_cast<std::size_t>(at - numbers.begin());
}

// Takes all the book needs from the log while it is still there. Afterwards TextOf works at once,
// but Of needs the records that RunBook reads in its second pass.
BookFacts BookFactsOf(const AwardLog& log, const AwardFilter& filter, bool maps) {
  BookFacts facts;
  facts.tally = log.Tally(filter);
  ShownRecords& shown = facts.records;
  shown.logRecords = log.RecordCount();
  for (std::size_t c = 0; c < facts.tally.earnedBy.size(); ++c) {
    const Earning earning = EarningOf(facts.tally, c);
    if (earning.kind != Earning::Kind::Needed) shown.numbers.push_back(earning.record);
  }
  // Every claim is added, since the claims table lists them all, even one whose county is earned
  // by a record. A claim that earns its county is thus in the list twice for now.
  for (const Claim& claim : facts.tally.claims) shown.numbers.push_back(claim.record);
  // unique removes equal neighbours only, so the sort must come first: 12, 5, 12 becomes 5, 12, 12
  // and then 5, 12. At relies on this order too.
  std::sort(shown.numbers.begin(), shown.numbers.end());
  shown.numbers.erase(std::unique(shown.numbers.begin(), shown.numbers.end()), shown.numbers.end());
  shown.texts.reserve(shown.numbers.size());
  // Follows the order of numbers, which gives each text the same position as its number.
  for (const int number : shown.numbers) shown.texts.emplace_back(log.TextOfRecord(number));
  // A filter by pass alone still gets the rows. Under a band or a group they stay empty, and
  // BookHtml then leaves the table out.
  if (!filter.band && !filter.group) facts.endorsements = Endorsements(log, filter, facts.tally.total);
  // BookHtml reads this whenever it has an atlas for a state, so maps must be true if atlases will
  // be passed to it.
  if (maps) facts.mapTally = TallyCounties(log, filter);
  return facts;
}

bool BookHtml(const CountyList& list, const BookFacts& facts, const AwardFilter& filter,
              const StateAtlases* atlases, ByteSink& sink) {
  const AwardTally& tally = facts.tally;
  const ShownRecords& records = facts.records;
  const std::vector<EndorsementRow>& endorsements = facts.endorsements;
  const std::string words = FilterWords(filter);
  const std::string title = "USA Counties Award: record book";

  // The page goes out a state at a time: only one state's part is held.
  OutputBuffer buffer(sink);
  std::string& page = buffer.Text();
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
          XmlEscaped(title) + "</title>\n";
  page += kStyle;
  page += "</head>\n<body>\n<section class=\"summary\">\n<h1>" + XmlEscaped(title) + "</h1>\n";
  page += "<p>" + Thousands(tally.worked) + " of " + Thousands(tally.total) + " counties worked" +
          (words.empty() ? "" : " (" + XmlEscaped(words) + ")");
  // The worked total includes claims, so they are subtracted for the first figure: 1,200 worked
  // with 15 claimed reads as 1,185 worked and 15 more claimed.
  if (tally.claimed > 0) {
    page += ": " + Thousands(tally.worked - tally.claimed) + " worked, " + Thousands(tally.claimed) +
            " more claimed through independent cities";
  }
  page += ".</p>\n<p>" + ClassLine(tally.worked, tally.total) + "</p>\n";
  page += "<p>From the log's " + Thousands(static_cast<long>(records.logRecords)) +
          " records; each county is earned by its " +
          (filter.pass > 1 ? "record number " + std::to_string(filter.pass) : std::string("first record")) +
          " in the log's order, or by a claim through a place that is no target.</p>\n";
  if (!endorsements.empty()) {
    page += "<h3>Endorsements</h3>\n<table>\n<thead><tr><th>Band or mode</th><th class=\"n\">Worked</th>"
            "<th class=\"n\">Class</th><th class=\"n\">Next</th><th class=\"n\">To go</th></tr></thead>\n<tbody>\n";
    for (const EndorsementRow& row : endorsements) {
      const int reached = ClassReached(row.worked, row.total), next = NextClass(row.worked, row.total);
      page += "<tr>" + Td(XmlEscaped(row.name)) + Td(Thousands(row.worked), "n") +
              Td(reached == 0 ? "-" : Thousands(reached), "n") + Td(next == 0 ? "-" : Thousands(next), "n") +
              Td(next == 0 ? "-" : Thousands(next - row.worked), "n") + "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
  }
  if (!tally.claims.empty()) {
    page += "<h3>Claims</h3>\n<table>\n<thead><tr><th class=\"n\">No.</th><th>Logged as</th>"
            "<th>Callsign</th><th>County claimed</th></tr></thead>\n<tbody>\n";
    for (const Claim& claim : tally.claims) {
      const CountyRecord& record = records.Of(claim.record);
      const County& county = list.Counties()[claim.county];
      page += "<tr>" + Td(std::to_string(claim.record), "n") + Td(Html(records.TextOf(claim.record))) +
              Td(Html(Trimmed(record.callsign))) + Td(XmlEscaped(county.name + ", " + county.state)) +
              "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
  }
  page += "</section>\n";
  buffer.RecordDone();

  for (const StateTally& state : tally.states) {
    // Declared inside the loop, so one state's atlas is dropped before the next is fetched.
    std::optional<Atlas> atlas;
    if (atlases != nullptr) atlas = atlases->Of(state.state);
    // Null without maps, or when the atlas doesn't know the state; the heading then shows the code
    // alone, "TX" instead of "Texas (TX)".
    const AtlasState* outline = atlas ? atlas->State(state.state) : nullptr;
    const std::string name = outline != nullptr ? outline->name + " (" + state.state + ")" : state.state;
    page += "<section class=\"state\" id=\"" + state.state + "\">\n<h2>" + XmlEscaped(name) + ": " +
            Thousands(state.worked) + " of " + Thousands(state.total) + " counties</h2>\n";
    if (atlas) {
      const MapDrawing drawing = ComposeMap(*atlas, list, *facts.mapTally, state.state);
      page += "<div class=\"map\">\n";
      // Each piece goes on as it is drawn: a state's picture is never held whole.
      const std::function<void(std::string_view)> put = [&](std::string_view piece) {
        page += piece;
        buffer.RecordDone();
      };
      SvgBody body(put);
      DrawMapSvg(atlas->topology, drawing, [&](std::string_view piece) { body(piece); });
      // Needed in case the drawing ended while its head was still being gathered; without it that
      // text would be lost.
      body.End();
      page += "</div>\n";
    }
    page += "<table>\n<thead><tr><th>County</th><th class=\"n\">No.</th><th>Logged as</th>"
            "<th>Callsign</th><th>City</th><th>Band</th><th>Mode</th></tr></thead>\n<tbody>\n";
    for (const std::size_t c : CountiesByName(list, state.state)) {
      // Uses the same rule and tally with which BookFactsOf gathered the numbers, so the lookups
      // below find each record that earns a county.
      const Earning earning = EarningOf(tally, c);
      const std::string county = XmlEscaped(list.Counties()[c].name);
      if (earning.kind == Earning::Kind::Needed) {
        // Six empty cells after the county fill the table's seven columns.
        page += "<tr class=\"needed\">" + Td(county) + "<td></td><td></td><td></td><td></td><td></td><td></td></tr>\n";
        continue;
      }
      const CountyRecord& record = records.Of(earning.record);
      std::string loggedAs = Html(records.TextOf(earning.record));
      // Added after the escaping, which is fine for fixed words without markup characters.
      if (earning.kind == Earning::Kind::Claim) loggedAs += " (claim)";
      page += "<tr>" + Td(county) + Td(std::to_string(earning.record), "n") + Td(loggedAs) +
              Td(Html(Trimmed(record.callsign))) + Td(Html(Trimmed(record.city))) +
              Td(XmlEscaped(BandText(record.Band()))) + Td(Html(Trimmed(record.mode))) + "</tr>\n";
      buffer.RecordDone();
    }
    page += "</tbody>\n</table>\n</section>\n";
    buffer.RecordDone();
  }
  page += "</body>\n</html>\n";
  return buffer.Finish();
}

// Goes through states and counties in the same order as BookHtml, but needs neither maps nor
// endorsements.
bool BookCsv(const CountyList& list, const BookFacts& facts, const TextForm& form, ByteSink& sink) {
  const AwardTally& tally = facts.tally;
  const ShownRecords& records = facts.records;
  OutputBuffer buffer(sink);
  std::string& out = buffer.Text();
  out += "state,county,status,record,logged_as,callsign,city,band,mode\r\n";
  for (const StateTally& state : tally.states) {
    for (const std::size_t c : CountiesByName(list, state.state)) {
      const Earning earning = EarningOf(tally, c);
      out += state.state + "," + CsvField(list.Counties()[c].name, form) + ",";
      if (earning.kind == Earning::Kind::Needed) {
        // Six commas leave the six record columns empty, so the row keeps the header's nine
        // fields.
        out += "needed,,,,,,\r\n";
        buffer.RecordDone();
        continue;
      }
      const CountyRecord& record = records.Of(earning.record);
      out += std::string(earning.kind == Earning::Kind::Claim ? "claimed" : "worked") + "," +
             std::to_string(earning.record) + "," + CsvField(records.TextOf(earning.record), form) + "," +
             CsvField(Trimmed(record.callsign), form) + "," + CsvField(Trimmed(record.city), form) + "," +
             BandText(record.Band()) + "," + CsvField(Trimmed(record.mode), form) + "\r\n";
      buffer.RecordDone();
    }
  }
  return buffer.Finish();
}

// Gives 0 once the book is written and 1 when the output isn't allowed, which is settled before
// the log is opened, or when writing fails. Exceptions from the work inside are left to
// SayingFailures.
int RunBook(const BookArgs& args, const CommandIo& io) {
  const std::string output = args.output.empty() ? "book." + args.format : args.output;
  if (!OutputAllowed(io, output)) return 1;
  return SayingFailures(io, [&] {
    const CountyList list = CountyList::LoadDefault();
    const Adjacency adjacency = Adjacency::LoadDefault(list);
    PosixSystemCalls system;
    // Applied in both passes, so that the records kept in the second match the texts counted in
    // the first.
    const Corrections corrections = ReadCorrections(io, list);
    // The log a block at a time, twice: counted, then only the records the book shows kept.
    LogRecordReader reader(system, io.Notice());
    // The maps' shapes before the log is counted: what their check takes is given back first.
    std::optional<StateAtlases> atlases;
    // Whether this is set decides two things later: if BookFactsOf tallies for maps, and which of
    // the two writers runs.
    if (args.format != "csv") atlases.emplace(list, system);
    std::vector<CountyRecord> block(kCountedBlock);
    // Optional so that it can be destroyed midway, before the second pass fills memory with
    // records.
    std::optional<AwardLog> log;
    log.emplace(reader.Count(), CorrectedBlocks(reader, block, corrections), list, adjacency, Suggestions::Skipped);
    BookFacts facts = BookFactsOf(*log, args.filter, atlases.has_value());
    // What the book shows is taken: the count is needed no more.
    log.reset();
    ShownRecords& shown = facts.records;
    shown.records.reserve(shown.numbers.size());
    reader.Restart();
    const auto blocks = CorrectedBlocks(reader, block, corrections);
    std::size_t first = 1;  // the number of the block's first record
    // An empty block ends the log. first moves on by the block's size: after a block of 1000 it is
    // 1001, and record 1500 is then at position 499 of the next.
    for (std::span<const CountyRecord> records; !(records = blocks()).empty(); first += records.size()) {
      // Starts at the first number still without its record. As numbers ascend, each block serves
      // a run of them, and records grows in step with numbers, which keeps their positions equal.
      for (std::size_t at = shown.records.size();
           at < shown.numbers.size() && static_cast<std::size_t>(shown.numbers[at]) < first + records.size(); ++at) {
        shown.records.push_back(records[static_cast<std::size_t>(shown.numbers[at]) - first]);
      }
    }
    // Cut short since it was counted: the book would show records it no longer has.
    if (shown.records.size() < shown.numbers.size()) throw std::runtime_error("the log was cut short while it was read");
    return WriteResults(io, output, [&](ByteSink& sink) {
      if (atlases) {
        (void)BookHtml(list, facts, args.filter, &*atlases, sink);
      } else {
        (void)BookCsv(list, facts, {io.charset, CsvCells::Guarded}, sink);
      }
    }) ? 0 : 1;
  });
}

}  // namespace countylog
