// countylog map of one fixed log, byte for byte: the whole country as SVG and as HTML, and
// Alaska alone (names on the shapes, the district lines). The files under golden/ are what the
// map wrote for this log; COUNTYLOG_WRITE_GOLDEN=1 writes them again (the test then skips),
// for a change meant to alter the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(COUNTYLOG_SOURCE_DIR) / "../tests/commands/map/golden";

// Worked counties in several states, one many times, boroughs of two Alaska districts, places
// that are no target, texts that match nothing (one with markup characters), a state alone.
const char* const kCounties[] = {
    "JACKSON-MS",       "JACKSON-MS",      "jackson county-ms", "HINDS, MS",        "MOBILE-AL",
    "ST CLAIR-AL",      "DADE-FL",         "MIAMI-DADE-FL",     "LOS ANGELES-CA",   "COOK-IL",
    "NOME-AK",          "KENAI PENINSULA-AK", "RICHMOND CITY-VA", "RICHMOND-VA",    "NORFOLK-VA",
    "CARSON CITY-NV",   "WASHINGTON-DC",   "BALTIMORE CITY-MD", "ST LOUIS CITY-MO", "HAWAII-HI",
    "KALAWAO-HI",       "DONA ANA-NM",     "OGLALA LAKOTA-SD",  "JAKSON-MS",        "JACKSON",
    "X<&>\"'-TX",       "PRINCE GEORGES-MD", "DE KALB-GA",      "OBRIEN-IA",        "KING-WA",
};

TEST(MapGolden, TheMapOfAFixedLogIsTheSameByteForByte) {
  TempDirectory dir;
  std::string log;
  for (const char* county : kCounties) log += Record(county, "W5XYZ", "JACKSON", 40, "SSB");
  WriteBytes(dir / "COU.DAT", log);
  const struct {
    std::vector<std::string> args;
    const char* file;
  } maps[] = {
      {{"map", "-o", "us.svg"}, "us.svg"},
      {{"map", "--format", "html", "-o", "us.html"}, "us.html"},
      {{"map", "--state", "AK", "-o", "ak.svg"}, "ak.svg"},
  };
  const bool write = std::getenv("COUNTYLOG_WRITE_GOLDEN") != nullptr;
  for (const auto& map : maps) {
    const CommandResult ran = RunCommand(dir.Path(), map.args);
    ASSERT_EQ(ran.status, 0) << map.file << ": " << ran.err;
    const std::string drawn = ReadBytes(dir / map.file);
    ASSERT_FALSE(drawn.empty()) << map.file;
    if (write) {
      WriteBytes(kGolden / map.file, drawn);
      continue;
    }
    const std::string golden = ReadBytes(kGolden / map.file);
    ASSERT_FALSE(golden.empty()) << (kGolden / map.file) << " is missing";
    if (drawn == golden) continue;
    std::size_t at = 0;
    while (at < drawn.size() && at < golden.size() && drawn[at] == golden[at]) ++at;
    const std::size_t from = at < 80 ? 0 : at - 80;
    ADD_FAILURE() << map.file << " differs from " << (kGolden / map.file) << " at byte " << at
                  << " (" << drawn.size() << " bytes against " << golden.size() << ")\ndrawn:  "
                  << drawn.substr(from, 160) << "\ngolden: " << golden.substr(from, 160);
  }
  if (write) GTEST_SKIP() << "golden files written to " << kGolden;
}

}  // namespace
}  // namespace countylog::testing
