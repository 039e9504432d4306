// Statuses that tell what happened: an import that wrote records says so, whatever fails after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command_run.h"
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

}  // namespace
}  // namespace countylog::testing
