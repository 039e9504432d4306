// What progress, export and list write for one fixed log, byte for byte: the files under
// golden/ are what they wrote for this log (export's timestamp masked); COUNTYLOG_WRITE_GOLDEN=1
// writes them again (the test then skips), for a change meant to alter what a command writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(COUNTYLOG_SOURCE_DIR) / "../tests/commands/golden";

// 300 records as a hunter types them: spellings of one county, mistypes, the places that are no
// target, a state worked whole, Alaska's boroughs, a code page 437 letter.
std::string FixedLog() {
  const char* counties[] = {
      "JACKSON-MS",        "jackson county-ms",  "HINDS, MS",          "MADISON-MS",
      "KENT-DE",           "NEW CASTLE-DE",      "SUSSEX COUNTY-DE",   "DADE-FL",
      "MIAMI-DADE-FL",     "LEE-FL",             "JUNEAU-AK",          "ANCHORAGE-AK",
      "NOME-AK",           "HONOLULU-HI",        "MAUI-HI",            "RICHMOND CITY-VA",
      "CARSON CITY-NV",    "WASHINGTON-DC",      "JAKSON-MS",          "EAST BATON RUGE-LA",
      "JEFFERSON DAVS-LA", "ST. JOHN THE BAPTIST", "ORLEANS-LA",       "LOS ANGELES-CA",
      "COOK-IL",           "KING-WA",            "DENVER-CO",          "O'BRIEN-IA",
      "HARRIS, TX",        "LOVING-TX",          "YELLOWSTONE-MT",     "ESSEX-MA",
      "FAIRFIELD-CT",      "WQQD-XY",            "SAN JUAN COUNTY-UT", "ALBANY-WY",
      "  KINGS-NY",        "NEW YORK-NY",        "PROVIDENCE-RI",      "WASHINGTON-OR",
  };
  const char* cities[] = {"JACKSON", "", "MONTR\x82" "AL", "SPRINGFIELD", "A \"QUOTED\" TOWN",
                          "TWENTY CHARACTERS XY", "DOVER,DE"};
  const int bands[] = {160, 80, 40, 20, 15, 10, 6, 2};
  const char* modes[] = {"SSB", "CW", "FT8", "FM", "USB", "RTT"};
  std::string log;
  for (int i = 0; i < 300; ++i) {
    log += Record(counties[(i * 7 + i / 40) % std::size(counties)],
                  "K" + std::to_string((i * 37) % 10000), cities[i % std::size(cities)],
                  bands[(i / 3) % std::size(bands)], modes[(i * 5) % std::size(modes)]);
  }
  return log;
}

// The export's CREATED_TIMESTAMP, which changes from run to run.
std::string TimestampMasked(const std::string& adif) {
  return std::regex_replace(adif, std::regex("<CREATED_TIMESTAMP:15>[0-9]{8} [0-9]{6}"),
                            "<CREATED_TIMESTAMP:15>00000000 000000");
}

TEST(Golden, EachCommandWritesWhatItWroteBefore) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", FixedLog());
  const bool write = std::getenv("COUNTYLOG_WRITE_GOLDEN") != nullptr;
  const struct {
    std::vector<std::string> arguments;
    const char* out;
    const char* err;  // nullptr: nothing on standard error
  } cases[] = {
      {{"progress"}, "progress.txt", nullptr},
      {{"progress", "--needed", "--state", "MS", "--state", "AK", "--state", "DE"},
       "progress-needed.txt", nullptr},
      {{"progress", "--format", "csv"}, "progress.csv", nullptr},
      {{"progress", "--needed", "--state", "MS", "--state", "AK", "--format", "json"},
       "progress.json", nullptr},
      {{"export"}, "export.adi", "export.err"},
      {{"export", "--format", "csv"}, "export.csv", nullptr},
      {{"list"}, "list.txt", nullptr},
      {{"list", "--sort", "county", "--format", "csv"}, "list-by-county.csv", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const CommandResult r = RunCommand(dir.Path(), c.arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = c.arguments[0] == "export" ? TimestampMasked(r.out) : r.out;
    if (write) {
      WriteBytes(kGolden / c.out, out);
      if (c.err) WriteBytes(kGolden / c.err, r.err);
      continue;
    }
    const std::string golden = ReadBytes(kGolden / c.out);
    ASSERT_FALSE(golden.empty()) << (kGolden / c.out) << " is missing";
    EXPECT_EQ(r.err, c.err ? ReadBytes(kGolden / c.err) : "");
    if (out == golden) continue;
    std::size_t at = 0;
    while (at < out.size() && at < golden.size() && out[at] == golden[at]) ++at;
    const std::size_t from = at < 80 ? 0 : at - 80;
    ADD_FAILURE() << c.out << " differs from " << (kGolden / c.out) << " at byte " << at << " ("
                  << out.size() << " bytes against " << golden.size() << ")\nwritten: "
                  << out.substr(from, 160) << "\ngolden:  " << golden.substr(from, 160);
  }
  if (write) GTEST_SKIP() << "golden files written to " << kGolden;
}

}  // namespace
}  // namespace countylog::testing
