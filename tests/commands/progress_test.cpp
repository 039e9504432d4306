// `countylog progress` on generated logs: every state's distinct matched counties, exactly.
#include "commands/award/progress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// The list is loaded on the first call and kept for the rest of the process. The generator and the
// checks therefore share one list, and the county indices that Generate records can be used
// against it at any later point.
const CountyList& List() {
  static const CountyList list = CountyList::LoadDefault();
  return list;
}

// The forms a county hunter might have typed for one county.
std::string Variant(const County& county, std::mt19937& random) {
  std::string name = county.name;
  // The cast to unsigned char comes first because toupper is undefined for a negative value, which
  // a plain char holding a byte past ASCII can be.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // For a county Kent in DE the four draws give KENT-DE, KENT COUNTY-DE, kent-de and KENT, DE. All
  // of them have to be credited to the same county.
  switch (random() % 4) {
    case 0: return name + "-" + county.state;
    case 1: return name + " COUNTY-" + county.state;
    case 2: {
      std::string lower = name + "-" + county.state;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return lower;
    }
    default: return name + ", " + county.state;
  }
}

// A log together with the answer expected of it. The sets hold indices into List().Counties(), so
// a county drawn many times counts once, as it should in the report.
struct GeneratedLog {
  std::string bytes;
  std::map<std::string, std::set<std::size_t>> worked;  // by state
  int records = 0;
};

// Draws counties until the log holds exactly the number of records asked for, noting what each one
// should credit. The caller passes the seed, so a run is repeatable and the sizes do not share one
// sequence.
GeneratedLog Generate(int records, unsigned seed) {
  std::mt19937 random(seed);
  GeneratedLog log;
  const auto& counties = List().Counties();
  while (log.records < records) {
    const std::size_t i = random() % counties.size();
    std::string text = Variant(counties[i], random);
    // A text may take 25 characters. A 16-letter name in the COUNTY form needs 16 + 8 + 2 = 26, so
    // the stored form replaces it. If that is too long as well, the draw is dropped before
    // anything is counted, and the loop draws again.
    if (text.size() > 25) text = StoredForm(counties[i]);
    if (text.size() > 25) continue;
    log.bytes += Record(text, "W" + std::to_string(random() % 10) + "AB", "TOWN",
                        static_cast<int>(random() % 3) * 20, "CW");
    // Noted only once the record is in the log, after the length checks, so a dropped draw leaves
    // no county expected. The band drawn may be 0, 20 or 40, and the county is expected whichever
    // it is.
    log.worked[counties[i].state].insert(i);
    ++log.records;
  }
  return log;
}

// The "state,ST,,worked,total,," rows of the CSV form.
std::map<std::string, std::pair<int, int>> StateRows(const std::string& csv) {
  // The row "state,DE,,1,3,,,,,," becomes rows["DE"] = {1, 3}. The header starts with "part," and
  // is passed over like the award and unmatched rows. Splitting at bare commas is enough because
  // the first five fields of a state row hold no quoted text.
  std::map<std::string, std::pair<int, int>> rows;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("state,")) continue;
    std::istringstream fields(line);
    std::string part, state, county, worked, total;
    std::getline(fields, part, ',');
    std::getline(fields, state, ',');
    // The county field is empty in a state row. It is read only to step past it to the two
    // numbers.
    std::getline(fields, county, ',');
    std::getline(fields, worked, ',');
    std::getline(fields, total, ',');
    rows[state] = {std::stoi(worked), std::stoi(total)};
  }
  return rows;
}

// Compares the CSV report with the generator's own record of what it wrote, state by state and
// then in total, from an empty log up to a full one.
TEST(Progress, CountsEachStatesDistinctMatchedCounties) {
  for (const int records : {0, 1, 500, 32764}) {  // the last fills the log
    SCOPED_TRACE(records);
    TempDirectory dir;
    // The three records appended next bring the largest log to 32764 + 3 = 32767. They go into the
    // bytes alone and not into log.worked, so if one of them were credited, a state's count would
    // come out too high.
    GeneratedLog log = Generate(records, static_cast<unsigned>(records) + 7);
    // Texts that credit nothing, in among them.
    log.bytes += Record("JAKSON-MS", "K1", "X", 40, "CW") + Record("JACKSON", "K1", "X", 40, "CW") +
                 Record("RICHMOND CITY-VA", "K1", "X", 40, "CW");
    WriteBytes(dir / "COU.DAT", log.bytes);

    // Without claims: the Richmond record would credit an adjoining county.
    const CommandResult r = RunCommand(dir.Path(), {"progress", "--format", "csv", "--no-claims"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = StateRows(r.out);
    // Every state has a row even when the log credits nothing. The count is asserted first because
    // the loop below would pass without checking anything if no rows had been parsed.
    ASSERT_EQ(rows.size(), 50u);
    int total = 0;
    for (const auto& [state, row] : rows) {
      // Indexing the map adds an empty set for a state that was not drawn, which gives the
      // expected 0. This is why the log is not const.
      const int expected = static_cast<int>(log.worked[state].size());
      EXPECT_EQ(row.first, expected) << state;
      EXPECT_EQ(row.second, List().StateTotal(state)) << state;
      total += expected;
    }
    // The leading line end ties the match to the start of a row. The award's figure must equal the
    // sum over the states, since a county belongs to one state.
    EXPECT_NE(r.out.find("\r\naward,,," + std::to_string(total) + ",3077,,,"), std::string::npos);
    EXPECT_NE(r.out.find("unmatched,,JAKSON-MS,,,1,JACKSON-MS"), std::string::npos);
    EXPECT_EQ(r.out.find("\r\nclaim,"), std::string::npos);
    EXPECT_NE(r.out.find("no-target,VA,RICHMOND CITY-VA,,,1,Richmond City"), std::string::npos);
  }
}

TEST(Progress, TheTextFormShowsTierNeededUnmatchedAndNoTargets) {
  // Kent is worked twice, on 40m and 20m and under two spellings, and New Castle once. That makes
  // 2 counties worked, 1 of them at pass 2, with 1 on 40m, 2 on 20m and 2 in CW.
  const std::string delaware =
      Record("KENT-DE", "K3A", "DOVER", 40, "CW") + Record("KENT COUNTY-DE", "K3B", "", 20, "CW") +
      Record("NEW CASTLE-DE", "K3C", "", 20, "CW");
  // The Carson City record credits a county only by claim. With claims it makes the total 3 and
  // the 2m row 1; without them these are 2 and 0. Being FM, it adds to none of the SSB, CW and
  // Digital rows.
  const std::string others = Record("JAKSON-MS", "K1", "X", 40, "CW") +
                             Record("JAKSON-MS", "K2", "X", 40, "CW") +
                             Record("CARSON CITY-NV", "K7", "", 2, "FM");
  // Each case compares the whole output, so a changed space or a paragraph too many fails it. The
  // JAKSON-MS records are in the first two logs but not in their output, because the state asked
  // for is not MS.
  const struct {
    std::string log;
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {delaware + others, {"progress", "--state", "de", "--needed"},
       "USA Counties Award: 3 of 3,077 counties worked\n"
       "2 worked, 1 more claimed through independent cities\n"
       "Next tier: 500, 497 to go\n"
       "Pass 2: 1 of 3,077\n"
       "\n"
       "DE    2/3\n"
       "\n"
       "Endorsements (every county counted on one band, or in one mode group):\n"
       "  band/mode    worked    class     next    to go\n"
       "  40m              1        -      500      499\n"
       "  20m              2        -      500      498\n"
       "  2m               1        -      500      499\n"
       "  SSB              0        -      500      500\n"
       "  CW               2        -      500      498\n"
       "  Digital          0        -      500      500\n"
       "\n"
       "DE needs 1: Sussex\n"},
      // The claim is Nevada's: listed where Nevada is.
      {delaware + others, {"progress", "--state", "NV", "--no-claims"},
       "USA Counties Award: 2 of 3,077 counties worked\n"
       "Next tier: 500, 498 to go\n"
       "Pass 2: 1 of 3,077\n"
       "\n"
       "NV    0/16\n"
       "\n"
       "Endorsements (every county counted on one band, or in one mode group):\n"
       "  band/mode    worked    class     next    to go\n"
       "  40m              1        -      500      499\n"
       "  20m              2        -      500      498\n"
       "  2m               0        -      500      500\n"
       "  SSB              0        -      500      500\n"
       "  CW               2        -      500      498\n"
       "  Digital          0        -      500      500\n"
       "\n"
       "No target, claim an adjoining county (1 text, 1 record):\n"
       "  CARSON CITY-NV                1  Carson City NV, an independent city\n"},
      // A state worked whole needs nothing: no paragraph for it.
      {delaware + Record("SUSSEX-DE", "K3D", "", 40, "CW"), {"progress", "--state", "DE", "--needed"},
       "USA Counties Award: 3 of 3,077 counties worked\n"
       "Next tier: 500, 497 to go\n"
       "Pass 2: 1 of 3,077\n"
       "\n"
       "DE    3/3\n"
       "\n"
       "Endorsements (every county counted on one band, or in one mode group):\n"
       "  band/mode    worked    class     next    to go\n"
       "  40m              2        -      500      498\n"
       "  20m              2        -      500      498\n"
       "  SSB              0        -      500      500\n"
       "  CW               3        -      500      497\n"
       "  Digital          0        -      500      500\n"},
  };
  for (const auto& c : cases) {
    // The third argument is the state, which names the case in a failure. A new case must keep at
    // least three arguments, with the state in that place.
    SCOPED_TRACE(c.arguments[2]);
    TempDirectory dir;
    WriteBytes(dir / "COU.DAT", c.log);
    const CommandResult r = RunCommand(dir.Path(), c.arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }

  // Every line fits 80 columns, also beside long nearest names.
  TempDirectory wide;
  // Two misspelt parishes with long names are added, and no state is asked for, so the unmatched
  // rows and the lists of needed counties all appear at their widest.
  WriteBytes(wide / "COU.DAT",
             delaware + others + Record("JEFFERSON DAVS-LA", "K5A", "", 40, "CW") +
                 Record("EAST BATON RUGE-LA", "K5B", "", 40, "CW"));
  const CommandResult all = RunCommand(wide.Path(), {"progress", "--needed"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("  EAST BATON RUGE-LA            1  nearest: EAST BATON ROUGE-LA\n"),
            std::string::npos);
  std::istringstream lines(all.out);
  // size() counts bytes, which are at least as many as the columns shown, so a letter of two bytes
  // can only make this check stricter.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", delaware + others);
  // The states are asked for as NV, DE, MS and come back as DE, MS, NV. The mode is given in lower
  // case and reported as CW. It also leaves out the FM record, so no_target is empty although
  // Nevada is among the states.
  const CommandResult json = RunCommand(
      dir.Path(), {"progress", "--state", "NV", "--state", "DE", "--state", "MS", "--format", "json",
                   "--no-claims", "--mode", "cw"});
  EXPECT_EQ(json.out,
            "{\"worked\":2,\"total\":3077,\"next_tier\":500,\"to_go\":498,\"claimed\":0,"
            "\"mode\":\"CW\",\"highest_pass\":{\"pass\":2,\"worked\":1},\"states\":[{\"state\":"
            "\"DE\",\"worked\":2,\"total\":3},{\"state\":\"MS\",\"worked\":0,\"total\":82},"
            "{\"state\":\"NV\",\"worked\":0,\"total\":16}],\"unmatched\":[{\"text\":\"JAKSON-MS\",\"records\":2,"
            "\"suggestions\":[\"JACKSON-MS\",\"MADISON-MS\",\"MARION-MS\"]}],\"no_target\":[]}\n");

  // A state that is not on the list is a usage error: status 2, with the reason and the usage on
  // the error stream.
  const CommandResult unknown = RunCommand(dir.Path(), {"progress", "--state", "XX"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err,
            "countylog progress: no state XX on the award's list\n"
            "usage: countylog progress [--state ST]... [--needed] [--format text|csv|json]\n"
            "                          [--band B] [--mode GROUP] [--pass N] [--no-claims]\n");
}

// The nearest names fill the line to its last column, 79, and not one beyond.
TEST(Progress, TheNearestNamesTakeTheLineToItsLastColumn) {
  TempDirectory dir;
  // The text names no state, so its nearest names come from several. The count ends at column 33
  // and two spaces follow; then 9 for "nearest: ", 11 + 2 for the first name, 11 + 2 for the
  // second and 9 for the third make 35 + 44 = 79.
  WriteBytes(dir / "COU.DAT", Record("ATKINSEN", "K5A", "", 40, "CW"));
  const CommandResult r = RunCommand(dir.Path(), {"progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  ATKINSEN                      1  nearest: ATKINSON-GA, ARKANSAS-AR, ALPINE-CA\n"),
            std::string::npos)
      << r.out;
}

// A reason takes its nearest names after "; " only where both fit the line's 79 columns.
TEST(Progress, AReasonTakesItsNearestNamesOnlyWhereBothFitTheLine) {
  // Find's result is dereferenced unchecked, so a name passed here must be a Mississippi county on
  // the list.
  const auto county = [](const char* name) { return List().Find("MS", CountyKey(name))->index; };
  // The report is filled in by hand and formatted directly, which lets the test choose a reason
  // and a nearest name of exact lengths without finding a log that produces them.
  Progress progress;
  progress.total = 3077;
  // The text's columns leave 44 for the hint: 24 + 2 + 18 fit, 24 + 2 + 19 do not.
  progress.unmatched = {{"ABC/XYZ-MS", 1, {county("Alcorn")}, 0, "no county matches XYZ-MS", "MS"},
                        {"ABD/XYZ-MS", 1, {county("Bolivar")}, 0, "no county matches XYZ-MS", "MS"}};
  const std::string text = FormatProgress(progress, List(), ProgressOptions{});
  EXPECT_NE(text.find("\n  ABC/XYZ-MS                    1  no county matches XYZ-MS; nearest: ALCORN-MS\n"),
            std::string::npos)
      << text;
  // The line end straight after the reason shows that the names are left out whole, not cut short
  // to fit.
  EXPECT_NE(text.find("\n  ABD/XYZ-MS                    1  no county matches XYZ-MS\n"), std::string::npos) << text;
}

// At a pass, each band and group counts the counties with that many records on it alone.
TEST(Progress, TheEndorsementsAtAPassCountEachBandAndGroupAtIt) {
  TempDirectory dir;
  // Jackson has two records on 40m and in CW, so it counts at pass 2 in both rows. Harrison has
  // one, so 20m and SSB show 0, yet the 20m row stays in the table.
  WriteBytes(dir / "COU.DAT", Record("JACKSON-MS", "K5A", "", 40, "CW") +
                                  Record("JACKSON-MS", "K5B", "", 40, "CW") +
                                  Record("HARRISON-MS", "K5C", "", 20, "SSB"));
  const CommandResult r = RunCommand(dir.Path(), {"progress", "--pass", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  band/mode    worked    class     next    to go\n"
                       "  40m              1        -      500      499\n"
                       "  20m              0        -      500      500\n"
                       "  SSB              0        -      500      500\n"
                       "  CW               1        -      500      499\n"
                       "  Digital          0        -      500      500\n"),
            std::string::npos)
      << r.out;
}

TEST(Progress, NextTierEveryFiveHundredThenAll) {
  // The cases sit on both sides of a tier. Reaching 500 exactly moves the goal to 1000. After 3000
  // the next step would be 3500, more than the award has, so the goal is all 3077. With all worked
  // there is none, shown as 0.
  const std::pair<int, int> cases[] = {{0, 500},     {499, 500},   {500, 1000}, {2999, 3000},
                                       {3000, 3077}, {3076, 3077}, {3077, 0}};
  for (const auto& [worked, tier] : cases) EXPECT_EQ(NextTier(worked, 3077), tier) << worked;
}

// The texts that credit nothing, as the report lists them: by state, then by text; only the
// states asked for; the columns counted in characters.
TEST(Progress, TheUnmatchedAndNoTargetListsAreSortedFilteredAndPaddedByCharacters) {
  TempDirectory dir;
  std::string log;
  // The texts are out of order and JAKSON-MS comes twice, so the report has to sort and merge
  // them. The literal is split after \xA5 because the A that follows is a hex digit and would be
  // read as part of the escape.
  for (const char* county : {"JAKSON-MS", "MOBIEL-AL", "HINDZ", "DO\xA5" "A ANAA-NM", "ADAMZ-MS",
                             "WASHINGTON-DC", "CARSON CITY-NV", "JAKSON-MS", "NORFOLK-VA"}) {
    log += Record(county, "K1", "X", 40, "CW");
  }
  WriteBytes(dir / "COU.DAT", log);
  // Texts without a state, such as HINDZ, come first when no state is asked for and drop out as
  // soon as one is. The others follow by state, then by text: ADAMZ-MS before JAKSON-MS.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> unmatched;
    std::vector<std::string> noTarget;
  } cases[] = {
      {{}, {"HINDZ", "MOBIEL-AL", "ADAMZ-MS", "JAKSON-MS", "DO\xC3\x91" "A ANAA-NM"},
       {"WASHINGTON-DC", "CARSON CITY-NV", "NORFOLK-VA"}},
      {{"--state", "MS"}, {"ADAMZ-MS", "JAKSON-MS"}, {}},
      {{"--state", "nm", "--state", "AL"}, {"MOBIEL-AL", "DO\xC3\x91" "A ANAA-NM"}, {}},
      {{"--state", "VA", "--state", "NV"}, {}, {"CARSON CITY-NV", "NORFOLK-VA"}},
      {{"--state", "DC"}, {}, {"WASHINGTON-DC"}},
  };
  const auto width = [](const std::string& text) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the two bytes
    // C3 91 count as one.
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
  };
  // Letters of code page 437 are shown as UTF-8 in a UTF-8 locale (each test is a process).
  ::setenv("LC_ALL", "C.UTF-8", 1);
  for (const auto& c : cases) {
    std::vector<std::string> args{"progress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const CommandResult r = RunCommand(dir.Path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The rows of each list: its text, then the records' column ending at character 33.
    std::map<std::string, std::vector<std::string>> lists;
    // A heading opens a section and a blank line closes it. Within a section, rows are told from
    // the heading by their two leading spaces.
    std::string section;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Unmatched", 0) == 0) section = "unmatched";
      if (line.rfind("No target", 0) == 0) section = "no target";
      if (line.empty()) section.clear();
      if (section.empty() || line.rfind("  ", 0) != 0) continue;
      // The first run of three spaces is the padding after the text, and the next non-space is
      // where the count starts. For ADAMZ-MS that is offset 32, so the part up to the space after
      // the count is 33 characters wide. The row with the two-byte letter has 34 bytes there but
      // must still measure 33.
      const std::size_t end = line.find_first_not_of(' ', line.find("   ", 2));
      // The text ends at the first double space, so the single space inside a county's name stays
      // part of it.
      lists[section].push_back(line.substr(2, line.find("  ", 2) - 2));
      EXPECT_EQ(width(line.substr(0, line.find(' ', end))), 33u) << line;
    }
    // A list that the report leaves out is created empty by this lookup, which is what the cases
    // with {} expect.
    EXPECT_EQ(lists["unmatched"], c.unmatched);
    EXPECT_EQ(lists["no target"], c.noTarget);
  }
}

// Texts of one state alike in their first bytes, or one a prefix of another, a letter past
// ASCII among them: ordered by every byte, the records of a repeated text together.
TEST(Progress, UnmatchedTextsAlikeInTheirFirstBytesAreOrderedByAllOfThem) {
  TempDirectory dir;
  std::string log;
  // Fifteen records with QQQQQQA-MS three times make the 13 texts of the heading. The repeats are
  // spread out, so they come together only if the sort compares whole texts.
  for (const char* county : {"QQQQQQA-MS", "QQQQQQ-MS", "QQQQQQAB-MS", "QQQQQQ B-MS", "QQQQQQ\x9A-MS",
                             "QQQQQQA-AL", "QQQQQQ", "QQQQQQX", "QQ-MS", "QQQQQQA-MS", "ZQQQQQQ-MS",
                             "QQQQQQAA-MS", "QQQQQQA-MS", "QQQQQQA-MT", "QQQQQQA/QQQQQQB-MS"}) {
    log += Record(county, "K1", "X", 40, "CW");
  }
  WriteBytes(dir / "COU.DAT", log);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const CommandResult r = RunCommand(dir.Path(), {"progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t from = r.out.find("Unmatched, not credited (13 texts, 15 records):\n");
  ASSERT_NE(from, std::string::npos) << r.out;
  std::vector<std::string> rows;
  std::istringstream lines(r.out.substr(from));
  std::string line;
  // Steps over the heading line. The rows then run to the blank line that ends the list.
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    const std::size_t records = line.find_first_not_of(' ', line.find("   ", 2));
    // Keeps the text, its padding and the count, and drops the nearest names, which this test does
    // not check. If the count ends the line, the search finds nothing and substr takes the rest.
    rows.push_back(line.substr(2, line.find(' ', records) - 2));
  }
  // Texts without a single state lead, the one naming two counties among them. Within MS the byte
  // after QQQQQQ decides: space, then hyphen, then A. The letter past ASCII sorts above all of
  // these, so bytes must compare as unsigned.
  const std::vector<std::string> expected{
      "QQQQQQ                        1", "QQQQQQA/QQQQQQB-MS            1", "QQQQQQX                       1",
      "QQQQQQA-AL                    1", "QQ-MS                         1", "QQQQQQ B-MS                   1",
      "QQQQQQ-MS                     1", "QQQQQQA-MS                    3", "QQQQQQAA-MS                   1",
      "QQQQQQAB-MS                   1", "QQQQQQ\xC3\x9C-MS                    1", "ZQQQQQQ-MS                    1",
      "QQQQQQA-MT                    1"};
  EXPECT_EQ(rows, expected);
}

// The District of Columbia is a state of the list with no target counties: progress takes it
// as map does and shows it as such.
TEST(Progress, DcIsAPlaceWithNoTargetCounties) {
  TempDirectory dir;
  // D.C. is recognised without a state after it but credits no county by itself, so Kent alone
  // makes the total 1. With one record for Kent, no second pass is reported.
  WriteBytes(dir / "COU.DAT", Record("D.C.", "K3A", "", 40, "CW") + Record("KENT-DE", "K3B", "", 20, "CW"));
  // Its claim aside (the claims have tests of their own), in one mode group (no endorsement table).
  const CommandResult text = RunCommand(dir.Path(), {"progress", "--state", "dc", "--no-claims", "--mode", "cw"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "USA Counties Award in CW: 1 of 3,077 counties worked\n"
            "Next tier: 500, 499 to go\n"
            "\n"
            "DC  no target counties: claim an adjoining county\n"
            "\n"
            "No target, claim an adjoining county (1 text, 1 record):\n"
            "  D.C.                          1  District of Columbia DC, the federal district\n");
  const CommandResult csv = RunCommand(
      dir.Path(), {"progress", "--state", "DE", "--state", "DC", "--format", "csv", "--no-claims", "--mode", "cw"});
  // DC's row has 0 of 0, so a reader of the CSV finds the state it asked for instead of a gap.
  EXPECT_EQ(csv.out,
            "part,state,county,worked,total,records,suggestion,class,next_class,to_go,pass\r\n"
            "award,,,1,3077,,,,500,499,1\r\n"
            "state,DE,,1,3,,,,,,\r\n"
            "state,DC,,0,0,,,,,,\r\n"
            "no-target,DC,D.C.,,,1,District of Columbia,,,,\r\n");
  const CommandResult json = RunCommand(
      dir.Path(), {"progress", "--state", "DC", "--needed", "--format", "json", "--no-claims", "--mode", "cw"});
  // Asking for the needed counties gives DC an empty array, since it has none to need.
  EXPECT_EQ(json.out,
            "{\"worked\":1,\"total\":3077,\"next_tier\":500,\"to_go\":499,\"claimed\":0,\"mode\":\"CW\","
            "\"states\":[{\"state\":\"DC\",\"worked\":0,\"total\":0,\"needed\":[]}],\"unmatched\":[],"
            "\"no_target\":[{\"text\":\"D.C.\",\"records\":1,\"state\":\"DC\",\"place\":\"District of "
            "Columbia\",\"kind\":\"federal-district\"}]}\n");
  // With its claim: DC's record credits Arlington, claimed through DC alone.
  const CommandResult claimed = RunCommand(dir.Path(), {"progress", "--state", "VA"});
  EXPECT_NE(claimed.out.find("1 worked, 1 more claimed through DC\n"), std::string::npos) << claimed.out;
  EXPECT_NE(claimed.out.find("  record     1  D.C.                       Arlington VA\n"), std::string::npos);
}

}  // namespace
}  // namespace countylog::testing
