// Statuses that tell what happened: an import that wrote records says so, whatever fails after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

#include "command_run.h"
#include "commands/command_line.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// The program run by the shell with its standard output redirected as given.
struct ShellResult {
  int status = -1;
  std::string err;
};

ShellResult RunRedirected(const TempDirectory& dir, const std::string& arguments,
                          const std::string& output) {
  const std::string command = "cd '" + dir.Path().string() + "' && '" + COUNTYLOG_BINARY + "' " +
                              arguments + " " + output + " 2>err";
  const int raw = std::system(command.c_str());
  ShellResult result;
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.err = ReadBytes(dir / "err");
  return result;
}

// Standard output that cannot take the report: the records written are still told, on standard
// error, with status 1, so that a script does not import them again on the word of the status.
TEST(ImportStatus, TheReportReachesStandardErrorWhenStandardOutputFails) {
  const std::string adif =
      "<CALL:4>K5AA <CNTY:8>MS,Adams <EOR>\n"
      "<CALL:4>K5AB <EOR>\n"
      "<CALL:4>K5AD <CNTY:10>MS,Attala <EOR>\n";
  const std::string added = Record("ADAMS-MS", "K5AA", "", 0, "") + Record("ATTALA-MS", "K5AD", "", 0, "");
  const std::string report =
      "countylog import: Added 2 records from 3 ADIF records.\n"
      "countylog import: Skipped: 1 without a county.\n";
  struct Case {
    const char* name;
    const char* arguments;
    const char* output;  // the shell's redirection of standard output
    const char* failure;
    bool writes;
  };
  const bool root = ::geteuid() == 0;
  const Case cases[] = {
      {"read-only", "import in.adi", "1<in.adi", "countylog import: standard output: Bad file descriptor\n", true},
      {"full", "import in.adi", ">full", "countylog import: standard output: No space left on device\n", true},
      {"dry run", "import --dry-run in.adi", "1<in.adi", "countylog import: standard output: Bad file descriptor\n", false},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    WriteBytes(dir / "in.adi", adif);
    if (std::string(c.name) == "full") {
      if (!root) {
        std::cout << "skipped the full device: making device nodes needs root\n";
        continue;
      }
      ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    }
    const ShellResult r = RunRedirected(dir, c.arguments, c.output);
    EXPECT_EQ(r.status, 1) << c.name;
    const std::string told =
        c.writes ? report
                 : "countylog import: Dry run, nothing written: would add 2 records from 3 ADIF "
                   "records.\n" + report.substr(report.find('\n') + 1);
    EXPECT_EQ(r.err, c.failure + told) << c.name;
    EXPECT_EQ(ReadBytes(dir / "COU.DAT"), c.writes ? added : "") << c.name;
  }
}

// Without the memory kept back for its report, a command ends at once and names itself, found
// past -C DIR and the options as the parser would find it; no command: the interactive program's
// own ending.
TEST(OutOfMemoryAtStart, TheCommandIsNamedPastItsOptions) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<int> status;
    const char* says;
  } cases[] = {
      {{"export", "-o", "x"}, 1, "countylog export: out of memory\n"},
      {{"-C", "dir", "map"}, 1, "countylog map: out of memory\n"},
      {{"-Cdir", "-C", "progress", "list"}, 1, "countylog list: out of memory\n"},
      {{"--", "import", "-"}, 1, "countylog import: out of memory\n"},
      {{"frob"}, 1, "countylog: out of memory\n"},
      {{"-C", "dir"}, std::nullopt, ""},
      {{}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words{"countylog"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    TempDirectory dir;
    const int saved = ::dup(2);
    const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    const std::optional<int> status = EndCommandOutOfMemoryAtStart(static_cast<int>(words.size()), argv.data());
    ::dup2(saved, 2);
    ::close(saved);
    ::close(err);
    EXPECT_EQ(status, c.status) << c.says;
    EXPECT_EQ(ReadBytes(dir / "err"), c.says);
  }
}

}  // namespace
}  // namespace countylog::testing
