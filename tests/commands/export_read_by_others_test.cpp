// An exported file read by an ADIF reader others wrote: adif-parser-ts under Debian's nodejs,
// installed for the tests by `make` into build-node/ (the test is skipped where it is not).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// What that reader gives back, or the reason it cannot be run here.
bool ReadWithAdifParserTs(const std::filesystem::path& file, nlohmann::json& records,
                          std::string& why) {
  const std::filesystem::path modules = COUNTYLOG_NODE_MODULES;
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    why = "no node on PATH (Debian's nodejs)";
    return false;
  }
  if (!std::filesystem::exists(modules / "adif-parser-ts" / "package.json")) {
    why = "adif-parser-ts is not in " + modules.string() + " (make deps installs it with npm)";
    return false;
  }
  const std::string command = "node '" COUNTYLOG_TEST_SOURCE_DIR "/commands/adif_parser_ts_read.js' '" +
                              file.string() + "' '" + modules.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    why = "popen failed";
    return false;
  }
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << out;
  records = nlohmann::json::parse(out);
  return true;
}

TEST(ExportReadByOthers, EveryStoredModeThatNamesAnAdifModeHasItsMode) {
  // Stored modes and the MODE an ADIF reader must find (ADIF 3.1.6's modes and submodes of at
  // most three letters; RTT is the log's RTTY, JT6 its JT65); "" where ADIF has none.
  const struct {
    const char* stored;
    const char* mode;
  } cases[] = {
      {"AM", "AM"},   {"ATV", "ATV"}, {"CLO", "CLO"}, {"CW", "CW"},     {"FAX", "FAX"},
      {"FM", "FM"},   {"FSK", "FSK"}, {"FT8", "FT8"}, {"JT4", "JT4"},   {"JT9", "JT9"},
      {"PAC", "PAC"}, {"PAX", "PAX"}, {"PKT", "PKT"}, {"PSK", "PSK"},   {"Q15", "Q15"},
      {"ROS", "ROS"}, {"SSB", "SSB"}, {"T10", "T10"}, {"TOR", "TOR"},   {"V4", "V4"},
      {"VOI", "VOI"}, {"USB", "SSB"}, {"lsb", "SSB"}, {"FT4", "MFSK"},  {"JS8", "MFSK"},
      {"q65", "MFSK"}, {"DMR", "DIGITALVOICE"}, {"M17", "DIGITALVOICE"}, {"PCW", "CW"},
      {"RTT", "RTTY"}, {"JT6", "JT65"}, {"psk", "PSK"}, {" CW", "CW"},
      {"", ""},       {"XYZ", ""},    {"\xA5\x01\\", ""},
  };
  TempDirectory dir;
  std::string log;
  for (const auto& c : cases) log += Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, c.stored);
  WriteBytes(dir / "COU.DAT", log);
  ASSERT_EQ(RunCommand(dir.Path(), {"export", "-o", "log.adi"}).status, 0);

  nlohmann::json records;
  std::string why;
  if (!ReadWithAdifParserTs(dir / "log.adi", records, why)) GTEST_SKIP() << why;
  ASSERT_TRUE(records.is_array());
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const nlohmann::json& record = records[i];
    SCOPED_TRACE(cases[i].stored);
    const std::string mode = record.contains("mode") ? record["mode"].get<std::string>() : "";
    EXPECT_EQ(mode, cases[i].mode);
    // The rest of the record is read as written, the escaped fields too.
    EXPECT_EQ(record.value("call", ""), "W5XYZ");
    EXPECT_EQ(record.value("cnty", ""), "MS,Jackson");
    EXPECT_EQ(record.value("band", ""), "40m");
    EXPECT_EQ(record.value("app_countylog_county", ""), "JACKSON-MS");
  }
  EXPECT_EQ(records.back().value("app_countylog_mode", ""), "\\xA5\\x01\\\\");
}

}  // namespace
}  // namespace countylog::testing
