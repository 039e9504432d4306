// A log whose last bytes are no whole record: every command that reads it says so once, on
// standard error, and goes on with the whole records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(TornTail, EveryReadingCommandSaysItOnce) {
  const std::string whole = Record("JACKSON-MS", "K5XYZ", "", 20, "CW") +
                            Record("HINDS-MS", "W5AB", "", 40, "SSB");
  // One complete record with a county, so that import has something to add to the log.
  const std::string adif = "<EOH>\n<CALL:4>N5QQ<STATE:2>MS<CNTY:10>MS,Madison<BAND:3>20m<EOR>\n";
  const std::vector<std::vector<std::string>> commands = {
      {"progress"}, {"export"},          {"export", "--format", "csv"},
      {"list"},     {"list", "--sort", "county"}, {"map", "-o", "-"},
      {"import", "in.adi"},
  };
  // Each count stands for the bytes left over after the two whole records. A single byte takes the
  // singular wording, "byte is" and "overwrites it", and an empty line means that nothing may be
  // said.
  const struct {
    std::size_t tornBytes;
    std::string line;
  } logs[] = {
      {17, "the last 17 bytes are an unfinished record; the next record added overwrites them"},
      {1, "the last 1 byte is an unfinished record; the next record added overwrites it"},
      {57, "the last 57 bytes are an unfinished record; the next record added overwrites them"},
      {0, ""},
  };
  for (const auto& log : logs) {
    for (const std::vector<std::string>& command : commands) {
      // Import writes to the log, so each command gets a fresh directory; otherwise a later
      // command might no longer find the torn bytes.
      TempDirectory dir;
      WriteBytes(dir / "COU.DAT", whole + std::string(log.tornBytes, 'Z'));
      WriteBytes(dir / "in.adi", adif);
      const CommandResult result = RunCommand(dir.Path(), command);
      SCOPED_TRACE(command[0] + " with " + std::to_string(log.tornBytes) + " torn bytes");
      EXPECT_EQ(result.status, 0) << result.err;
      // Without torn bytes there is no full line to look for, so the phrase shared by all the
      // wordings must be absent.
      if (log.line.empty()) {
        EXPECT_EQ(Occurrences(result.err, "unfinished record"), 0u) << result.err;
      } else {
        // The line break in the searched text proves that the message ends there, and the count of
        // 1 rules out a repeat.
        EXPECT_EQ(Occurrences(result.err, log.line + "\n"), 1u) << result.err;
      }
    }
  }
}

// Export reads the log while it reads COU.FIX: what each says still comes in the order they are
// read, COU.FIX first, then the log, then the export's warnings.
TEST(TornTail, ExportSaysItAfterCouFixAndBeforeItsWarnings) {
  const std::vector<std::vector<std::string>> commands = {{"export"}, {"export", "--format", "csv"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.back());
    TempDirectory dir;
    WriteBytes(dir / "COU.DAT", Record("JACKSON-MS", "K5XYZ", "", 20, "CW") + "abc");
    // A county that matches nothing makes COU.FIX produce a message of its own, whose place can
    // then be compared.
    WriteBytes(dir / "COU.FIX", "XYZ\tNOWHERE-ZZ\n");
    const CommandResult result = RunCommand(dir.Path(), command);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::size_t fix = result.err.find("COU.FIX line 1: NOWHERE-ZZ matches no county");
    const std::size_t torn = result.err.find("the last 3 bytes are an unfinished record");
    // Both messages must be present before their positions are compared: a missing one gives npos,
    // the largest size_t, and would pass as coming last.
    ASSERT_NE(fix, std::string::npos) << result.err;
    ASSERT_NE(torn, std::string::npos) << result.err;
    EXPECT_LT(fix, torn) << result.err;
    // Only the plain export, the command of one word, has its warnings compared with the torn
    // message.
    if (command.size() == 1) {
      EXPECT_LT(torn, result.err.find("warning: ")) << result.err;
    }
  }
}

}  // namespace
}  // namespace countylog::testing
