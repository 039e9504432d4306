// The whole program driven by a script: keys from standard input, standard output a pipe, no
// terminal. What the log holds afterwards, what was printed, and the exit status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "log_bytes.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {


const std::string kEarlier = Record("LEE-FL", "W4AA", "TAMPA", 15, "CW");
const std::string kFirst = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
const std::string kSecond = Record("ADAMS-OH", "K2", "COLUMBUS", -1, "FM");
const std::string kFirstKeys = "  JACKSON-MS  \rW5XYZ\rJACKSON\r40\rSSB\r";
const std::string kSecondKeys = "ADAMS-OH\rK2\rCOLUMBUS\r&HFFFF\rFM\r";

enum class Printed : std::uint8_t { Nothing, EndOfInputReport, Break };

struct ScriptCase {
  const char* name;
  std::string existingLog;  // COU.DAT before the run; empty: no file
  std::string input;
  int status;
  std::string log;  // COU.DAT after the run
  Printed printed;
};
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

// A fresh directory for one run, removed afterwards.
class ScriptRun : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "countylog-script-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::optional<std::string> Log() const {
    std::ifstream in(directory_ / "COU.DAT", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::filesystem::path directory_;
};

TEST_P(ScriptRun, LeavesExactlyTheCompletedRecords) {
  const ScriptCase& c = GetParam();
  if (!c.existingLog.empty()) {
    std::ofstream out(directory_ / "COU.DAT", std::ios::binary);
    out << c.existingLog;
    ASSERT_TRUE(out);
  }
  const PlainRun run = RunWithoutTerminal(directory_, c.input);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(Log(), std::optional<std::string>(c.log));
  switch (c.printed) {
    case Printed::Nothing:
      EXPECT_EQ(run.output, "");  // the screen is kept in memory only
      break;
    case Printed::EndOfInputReport: {
      const std::regex report(
          "\r\nInput past end of file in module LOG-B    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
      EXPECT_TRUE(std::regex_match(run.output, report)) << run.output;
      break;
    }
    case Printed::Break:
      EXPECT_EQ(run.output, "*Break*");  // no line break and no key wait without a console
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRun,
    ::testing::Values(
        ScriptCase{"TwoRecordsThenQuit", "", "a" + kFirstKeys + "y" + kSecondKeys + "n" + "q", 0,
                   kFirst + kSecond, Printed::Nothing},
        ScriptCase{"EndsAtTheMenu", "", "a" + kFirstKeys + "y" + kSecondKeys + "n", 0, kFirst + kSecond,
                   Printed::Nothing},
        // The end of the input at a single-key read is a normal end.
        ScriptCase{"EndsAtTheQuestion", kEarlier, "a" + kFirstKeys, 0, kEarlier + kFirst, Printed::Nothing},
        ScriptCase{"SearchesThenQuits", kEarlier, "s" "LEE-FL\r" "NONE\r" "q\r" "q", 0, kEarlier,
                   Printed::Nothing},
        // The end of the input inside a line is a failure; what was completed stays.
        ScriptCase{"CutInTheSecondRecord", kEarlier, "a" + kFirstKeys + "y" + "ADAMS-OH\rK2\rCOL", 62,
                   kEarlier + kFirst, Printed::EndOfInputReport},
        ScriptCase{"CutBeforeTheLastEnter", "", "a  JACKSON-MS  \rW5XYZ\rJACKSON\r40\rSSB", 62, "",
                   Printed::EndOfInputReport},
        ScriptCase{"CutAtTheSearchPrompt", kEarlier, "sLEE-FL\r", 62, kEarlier, Printed::EndOfInputReport},
        ScriptCase{"CtrlCInALine", kEarlier, "a" + kFirstKeys + "y" + "LEE\x03" "more keys", 130,
                   kEarlier + kFirst, Printed::Break}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace countylog::testing
