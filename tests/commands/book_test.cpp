// `countylog book`: the CSV row of every county, and the HTML page printed by a real browser
// engine (headless chromium) and read back with poppler's pdfinfo and pdftotext.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/award/county_list.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// Runs the book command in temporary directories over logs written there as COU.DAT, and compares
// its CSV and HTML output with what the records must earn. The short sample log is shared, and the
// order of its records matters, because the expected rows cite them by number, from 1 to 5. Lines
// cuts CSV output at CRLF, extracted PDF text at form feeds, and a page at newlines. The printing
// test is a chain from HTML to PDF to text, and each step is asserted because the next one reads
// the file it leaves.
std::string SampleLog() {
  return Record("JACKSON-MS", "W5A", "PASCAGOULA", 20, "CW") +
         Record("JACKSON/HARRISON-MS", "W5B", "BILOXI", 40, "SSB") +
         Record("ADAMS-MS", "W5C", "NATCHEZ", 20, "FT8") + Record("CARSON CITY-NV", "W7D", "", 2, "FM") +
         Record("JACKSON-MS", "W5E", "", 20, "CW");
}

// Cuts text at each occurrence of end and drops the separator. A separator at the very end adds no
// empty last item, so "a\r\nb\r\n" cut at "\r\n" gives two items, while an empty line in the
// middle is kept as an empty string.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(Book, TheCsvHasOneRowPerCountyWithWhatEarnsIt) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", SampleLog());
  const CommandResult r = RunCommand(dir.Path(), {"book", "--format", "csv", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = Lines(r.out, "\r\n");
  // The header and 3,077 counties make 3,078 rows. This is an assertion that stops the test, since
  // the code below reads rows[0] and takes order.front().
  ASSERT_EQ(rows.size(), 3078u);
  EXPECT_EQ(rows[0], "state,county,status,record,logged_as,callsign,city,band,mode");
  std::map<std::string, std::string> byCounty;
  std::vector<std::string> order;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // The state code fills positions 0 and 1 and its comma position 2, so a search from 3 finds
    // the comma after the county. For "MS,Jackson,worked,..." that comma is at 10 and the key is
    // "MS,Jackson".
    const std::string key = rows[i].substr(0, rows[i].find(',', 3));
    byCounty[key] = rows[i];
    order.push_back(key);
  }
  // Records 1, 2 and 5 all count for Jackson, and the row shows the first of them. A county
  // missing from the map would read as an empty string here and fail the comparison.
  EXPECT_EQ(byCounty["MS,Jackson"], "MS,Jackson,worked,1,JACKSON-MS,W5A,PASCAGOULA,20m,CW");
  EXPECT_EQ(byCounty["MS,Harrison"], "MS,Harrison,worked,2,JACKSON/HARRISON-MS,W5B,BILOXI,40m,SSB");
  EXPECT_EQ(byCounty["NV,Douglas"], "NV,Douglas,claimed,4,CARSON CITY-NV,W7D,,2m,FM");
  EXPECT_EQ(byCounty["MS,Hinds"], "MS,Hinds,needed,,,,,,");
  // States in the order of their codes, counties alphabetically within them.
  EXPECT_EQ(order.front(), "AK,First Judicial District");
  EXPECT_EQ(order.back(), "WY,Weston");
  // Gives the position of a key among the rows, or order.size() when the key is absent.
  const auto at = [&](const std::string& key) { return std::find(order.begin(), order.end(), key) - order.begin(); };
  EXPECT_LT(at("MS,Adams"), at("MS,Alcorn"));
  EXPECT_LT(at("MO,Wright"), at("MS,Adams"));

  // A band, a mode group, a pass: the record that earns each county under them.
  const struct {
    std::vector<std::string> args;
    std::string jackson;
  } filtered[] = {
      {{"--band", "40"}, "MS,Jackson,worked,2,JACKSON/HARRISON-MS,W5B,BILOXI,40m,SSB"},
      {{"--mode", "digital"}, "MS,Jackson,needed,,,,,,"},
      {{"--pass", "2"}, "MS,Jackson,worked,2,JACKSON/HARRISON-MS,W5B,BILOXI,40m,SSB"},
      {{"--pass", "3"}, "MS,Jackson,worked,5,JACKSON-MS,W5E,,20m,CW"},
      {{"--pass", "4"}, "MS,Jackson,needed,,,,,,"},
  };
  // Jackson is counted by records 1, 2 and 5, so passes 2 and 3 show records 2 and 5, and pass 4
  // finds none left. Band 40 leaves only record 2, and the sample's one digital record is for
  // Adams.
  for (const auto& f : filtered) {
    std::vector<std::string> args{"book", "--format", "csv", "-o", "-"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const CommandResult run = RunCommand(dir.Path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The line ends on both sides make the match a whole row, so extra text before or after the
    // expected fields would fail.
    EXPECT_NE(run.out.find("\r\n" + f.jackson + "\r\n"), std::string::npos) << f.args[0] << " " << f.args[1];
  }
  // At pass 2 a claim is one record only: Douglas is needed again.
  EXPECT_NE(RunCommand(dir.Path(), {"book", "--format", "csv", "-o", "-", "--pass", "2"})
                .out.find("\r\nNV,Douglas,needed,"),
            std::string::npos);
}

// A log longer than a block of the reading: each record shown is the one at its number, the
// first of a block and the last of one too; and the endorsement table belongs to the award as
// a whole, shown under no band and no mode group.
TEST(Book, ShowsEachRecordAtItsNumberInALongLogAndEndorsesOnlyTheWholeAward) {
  TempDirectory dir;
  std::string log;
  for (int i = 1; i <= 1100; ++i) {
    // The three special counties occur once each, at 1024, 1025 and 1100, so a record fetched one
    // place off would show JACKSON-MS or another callsign. Jackson itself is earned by record 1.
    const char* county = i == 1024 ? "ADAMS-MS" : i == 1025 ? "HINDS-MS" : i == 1100 ? "AMITE-MS" : "JACKSON-MS";
    // The callsign carries the record's number, which lets the expected rows prove that the number
    // and the fields shown belong to the same record.
    log += Record(county, "K" + std::to_string(i), "", 20, "CW");
  }
  WriteBytes(dir / "COU.DAT", log);
  const CommandResult csv = RunCommand(dir.Path(), {"book", "--format", "csv", "-o", "-"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  for (const char* row : {"MS,Jackson,worked,1,JACKSON-MS,K1,,20m,CW", "MS,Adams,worked,1024,ADAMS-MS,K1024,,20m,CW",
                          "MS,Hinds,worked,1025,HINDS-MS,K1025,,20m,CW", "MS,Amite,worked,1100,AMITE-MS,K1100,,20m,CW"}) {
    EXPECT_NE(csv.out.find(std::string("\r\n") + row + "\r\n"), std::string::npos) << row;
  }
  const CommandResult html = RunCommand(dir.Path(), {"book", "-o", "-"});
  ASSERT_EQ(html.status, 0) << html.err;
  // The heading must be present in the unfiltered page first; otherwise its absence under a filter
  // would prove nothing.
  EXPECT_NE(html.out.find("<h3>Endorsements</h3>"), std::string::npos);
  EXPECT_NE(html.out.find("<td>K1025</td>"), std::string::npos);
  for (const char* filter : {"--band", "--mode"}) {
    // The third character tells the two options apart: 'b' of --band gets "20", and --mode gets
    // "cw". All 1,100 records are on 20 in CW, so either filter keeps the whole log and the
    // missing table is due to the filter itself, not to an empty result.
    const CommandResult filtered = RunCommand(dir.Path(), {"book", "-o", "-", filter, filter[2] == 'b' ? "20" : "cw"});
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.out.find("<h3>Endorsements</h3>"), std::string::npos) << filter;
  }
}

// Wraps text in single quotes so that the shell takes spaces and most special characters
// literally. The text must not hold a single quote, which would end the quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(Book, PrintsOnePagePerStateAtLeastWithEveryHeadingAtThePageTop) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", SampleLog());
  // With no -o the command writes book.html into the directory it runs in, and that file is what
  // the browser opens below.
  const CommandResult r = RunCommand(dir.Path(), {"book"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = ReadBytes(dir / "book.html");
  // An empty page would pass all the searches for forbidden text, so it is ruled out first.
  ASSERT_FALSE(html.empty());
  // Self-contained: nothing to run, nothing fetched.
  for (const char* outside : {"<script", "<link", "@import", " src=", "href=\"http", "url(http"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }

  // A profile of its own inside the temporary directory keeps the browser from sharing settings or
  // a lock with a browser already in use on the machine.
  const std::string profile = (dir / "profile").string();
  const std::string pdf = (dir / "book.pdf").string();
  // Chromium refuses to run as root with its sandbox on, so the sandbox is turned off only when
  // the effective user is root. The browser's own header and footer are suppressed because they
  // would otherwise become the first text of a page and upset the heading check.
  const std::string chromium =
      std::string("chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                  "--disable-component-update --disable-sync ") +
      (::geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir=" + Quoted(profile) +
      " --no-pdf-header-footer --print-to-pdf=" + Quoted(pdf) + " " +
      Quoted("file://" + (dir / "book.html").string()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(chromium.c_str()), 0) << chromium;
  ASSERT_EQ(std::system(("pdfinfo " + Quoted(pdf) + " > " + Quoted((dir / "info").string())).c_str()), 0);
  std::smatch pages;
  // The text is kept in a named variable because the matches in pages are iterators into it and
  // are read after the search.
  const std::string info = ReadBytes(dir / "info");
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +([0-9]+)"))) << info;
  const CountyList list = CountyList::LoadDefault();
  // The title page comes on top of one page for each state, hence the added 1. It is a lower
  // bound, since a state with many counties may run over several pages.
  EXPECT_GE(std::stoi(pages[1]), static_cast<int>(list.States().size()) + 1);
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +612 x 792 pts \\(letter\\)"))) << info;

  ASSERT_EQ(std::system(("pdftotext -layout " + Quoted(pdf) + " " + Quoted((dir / "book.txt").string())).c_str()), 0);
  const std::string text = ReadBytes(dir / "book.txt");
  std::vector<std::string> tops;  // each page's first line of text
  // pdftotext ends each page with a form feed, and the last one adds no empty page here. The
  // -layout option indents text, so leading blanks are removed before the first line with text is
  // kept.
  for (const std::string& page : Lines(text, "\f")) {
    for (const std::string& line : Lines(page)) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start != std::string::npos) {
        tops.push_back(line.substr(start));
        break;
      }
    }
  }
  EXPECT_TRUE(tops.at(0).starts_with("USA Counties Award: record book")) << tops[0];
  for (const std::string& state : list.States()) {
    // The pattern must match the whole line, as in "Mississippi (MS): 3 of 82 counties", so a page
    // that opens with table rows does not count as a state's start.
    const std::regex heading("^[A-Za-z .]+ \\(" + state + "\\): [0-9,]+ of [0-9,]+ counties$");
    const bool atTop = std::any_of(tops.begin(), tops.end(),
                                   [&](const std::string& top) { return std::regex_match(top, heading); });
    EXPECT_TRUE(atTop) << state;
  }
  EXPECT_NE(text.find("Mississippi (MS): 3 of 82 counties"), std::string::npos);
  // The total of 4 is Jackson, Harrison and Adams by record and Douglas by the Carson City claim,
  // while Mississippi's 3 leaves Douglas out.
  for (const char* entry : {"PASCAGOULA", "JACKSON/HARRISON-MS", "BILOXI", "NATCHEZ",
                            "CARSON CITY-NV (claim)", "4 of 3,077 counties worked"}) {
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace countylog::testing
