// `countylog check` on the built program: its answers, its exit status, and a pipe answered
// line by line as the lines come.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// Drives the check command in two ways, with texts as arguments through RunCommand and with texts
// fed line by line through a pair of pipes to a forked child. The sample log is shared by most
// tests, and the expected counts, bands and passes follow from its four records. Its second record
// is spelled differently from the first but counts for the same county. The exit statuses pinned
// here are 0 when the texts match, 1 when one does not or there is no log, and 2 for a usage
// error.
std::string SampleLog() {
  return Record("JACKSON-MS", "W5A", "", 20, "CW") + Record("jackson county-ms", "W5B", "", 20, "CW") +
         Record("CARSON CITY-NV", "W7C", "", 40, "SSB") + Record("NORFOLK-VA", "W4D", "", 40, "SSB");
}

TEST(Check, AnswersEachTextWithItsRecordsAndWhatItIsNeededFor) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", SampleLog());
  const CommandResult r = RunCommand(
      dir.Path(), {"check", "JACKSON-MS", "ADAMS-MS", "DOUGLAS-NV", "JACKSON/HARRISON-MS",
                   "CHESAPEAKE-VA", "NORFOLK-VA"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Jackson has two records, both on 20m in CW, so 40m, SSB and Digital are open and the next
  // record advances pass 3. Douglas is claimed by a record on 40m in SSB, so the other band and
  // modes are open. "1 of 3,077" at pass 2 is Jackson, the one county with two records, and no
  // county has three.
  EXPECT_EQ(r.out,
            "JACKSON-MS: Jackson MS, 2 records: worked; needed for 40m, SSB, Digital; a record "
            "advances pass 3 (0 of 3,077)\n"
            "ADAMS-MS: Adams MS, 0 records: NEEDED\n"
            "DOUGLAS-NV: Douglas NV, 0 records: claimed through CARSON CITY-NV; needed for 20m, CW, "
            "Digital; a record advances pass 2 (1 of 3,077)\n"
            "JACKSON/HARRISON-MS: Jackson MS, 2 records: worked; needed for 40m, SSB, Digital; a "
            "record advances pass 3 (0 of 3,077); Harrison MS, 0 records: NEEDED\n"
            "CHESAPEAKE-VA: Chesapeake City VA, no target, 0 records: NEEDED, claims one of Camden "
            "NC, Currituck NC\n"
            "NORFOLK-VA: Norfolk City VA, no target, 1 record: no adjoining county to claim\n");
  EXPECT_EQ(r.err, "");

  // Under a band and group: the counts of that band and group alone.
  const CommandResult cw = RunCommand(dir.Path(), {"check", "--band", "20m", "--mode", "CW", "jackson-ms",
                                                   "DOUGLAS-NV"});
  EXPECT_EQ(cw.status, 0);
  // The Carson City record is on 40m in SSB and falls outside this filter, so Douglas loses its
  // claim and is needed again. With both band and group fixed, there is no list of other bands and
  // modes to give.
  EXPECT_EQ(cw.out,
            "jackson-ms: Jackson MS, 2 records on 20m, in CW: worked; a record advances pass 3 "
            "(0 of 3,077)\n"
            "DOUGLAS-NV: Douglas NV, 0 records on 20m, in CW: NEEDED\n");
}

TEST(Check, AnUnmatchedTextGivesItsNearestNamesAndExitsOne) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", SampleLog());
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"check", "JAKSON-MS"}, 1, "JAKSON-MS: unmatched; nearest: JACKSON-MS, MADISON-MS, MARION-MS\n"},
      {{"check", "JACKSON/ADAMS-MS", "ADAMS-MS"}, 1,
       "JACKSON/ADAMS-MS: unmatched: do not adjoin\nADAMS-MS: Adams MS, 0 records: NEEDED\n"},
      {{"check", "--format", "json", "JAKSON-MS"}, 1,
       "{\"text\":\"JAKSON-MS\",\"matched\":false,\"kind\":\"unmatched\",\"suggestions\":"
       "[\"JACKSON-MS\",\"MADISON-MS\",\"MARION-MS\"]}\n"},
      {{"check", "--format", "json", "JACKSON-MS"}, 0,
       "{\"text\":\"JACKSON-MS\",\"matched\":true,\"kind\":\"county\",\"counties\":[{\"county\":"
       "\"Jackson\",\"state\":\"MS\",\"records\":2,\"needed\":false,\"claimed_through\":null,"
       "\"needed_for\":[\"40m\",\"SSB\",\"Digital\"],\"next_pass\":3,\"next_pass_worked\":0}]}\n"},
  };
  // The second case shows that an unmatched text does not stop the run: the text after it is still
  // answered, and the exit status remembers the failure.
  for (const auto& c : cases) {
    const CommandResult r = RunCommand(dir.Path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out);
  }
  // An unknown mode group is a usage error, so status 2 comes with nothing on standard output, not
  // even an answer for X.
  const CommandResult usage = RunCommand(dir.Path(), {"check", "--mode", "am", "X"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  TempDirectory empty;
  const CommandResult noLog = RunCommand(empty.Path(), {"check", "JACKSON-MS"});
  // This status equals that of an unmatched text, and the message on standard error tells the two
  // apart.
  EXPECT_EQ(noLog.status, 1);
  EXPECT_FALSE(noLog.err.empty());
}

// A correction beside the log (COU.FIX) is read as progress reads it.
TEST(Check, ReadsTheCorrectionsBesideTheLog) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", Record("JAKSON-MS", "W5A", "", 20, "CW") + Record("JACKSON-MS", "W5B", "", 20, "CW"));
  // Each correction is the text as logged, a tab, and the text to read in its place.
  WriteBytes(dir / "COU.FIX", "JAKSON-MS\tJACKSON-MS\n");
  const CommandResult r = RunCommand(dir.Path(), {"check", "--band", "20", "JACKSON-MS"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both records count for Jackson only if the first is read through the correction. With the band
  // fixed, only modes remain in the list of needs.
  EXPECT_EQ(r.out, "JACKSON-MS: Jackson MS, 2 records on 20m: worked; needed for SSB, Digital; a record advances pass 3 (0 of 3,077)\n");
  const CommandResult book = RunCommand(dir.Path(), {"book", "--format", "csv", "-o", "-"});
  // Record 1 is the misspelled one, so naming it as the earner proves that book applies the
  // correction too; without it the row would cite record 2.
  EXPECT_NE(book.out.find("\r\nMS,Jackson,worked,1,"), std::string::npos) << book.out.substr(0, 200);
}

// The program at the end of a pipe: each line's answer comes before the next line is written.
TEST(Check, AnswersEachLineOfAPipeAsItComes) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", SampleLog());
  int toChild[2], fromChild[2];
  // Close-on-exec removes the child's original pipe ends when the program starts, while the copies
  // made by dup2 stay open as descriptors 0 and 1. Otherwise the child would hold a write end of
  // its own input and never see it end.
  ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    // _exit leaves the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test process. Status 127 follows the shell's custom for a program that
    // could not be started.
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    ::execl(COUNTYLOG_BINARY, COUNTYLOG_BINARY, "check", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // Holds bytes read but not yet handed out, since one read may bring part of a line or several
  // lines.
  std::string got;
  // The next whole line, waiting at most 20 s for it.
  const auto readLine = [&]() {
    for (;;) {
      // The buffer is searched before waiting, because a line that has already arrived would not
      // make the pipe readable again.
      if (const std::size_t end = got.find('\n'); end != std::string::npos) {
        std::string line = got.substr(0, end);
        got.erase(0, end + 1);
        return line;
      }
      pollfd ready{fromChild[0], POLLIN, 0};
      if (::poll(&ready, 1, 20000) <= 0) return std::string("(no answer)");
      char buffer[512];
      const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
      // A read of 0 means that no write end is left open, which is why the parent closes its own
      // copy of fromChild[1] after the fork.
      if (n <= 0) return std::string("(closed)");
      got.append(buffer, static_cast<std::size_t>(n));
    }
  };
  const auto send = [&](std::string_view line) {
    // A fatal assertion returns from the enclosing function, here the lambda alone, so the test
    // itself goes on after a failed write.
    ASSERT_EQ(::write(toChild[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  send("ADAMS-MS\n");
  // The pipe is still open and nothing more has been sent, so a program that waited for the end of
  // input, or held back its output, would time out here.
  EXPECT_EQ(readLine(), "ADAMS-MS: Adams MS, 0 records: NEEDED");
  // Three lines go out at once. The empty one and the one of blanks get no answer, and the
  // carriage return does not become part of the text.
  send("\n  \r\nJAKSON-MS\r\n");
  EXPECT_EQ(readLine(), "JAKSON-MS: unmatched; nearest: JACKSON-MS, MADISON-MS, MARION-MS");
  send("HINDS");  // the last line needs no line end
  ::close(toChild[1]);
  EXPECT_EQ(readLine(), "HINDS: unmatched; nearest: HINDS-MS");
  EXPECT_EQ(readLine(), "(closed)");
  ::close(fromChild[0]);
  int status = 0;
  // The end of output has been seen by now, so the wait is short; it also reaps the child. The
  // status macros below need the value it stores.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // two texts matched nothing
}

}  // namespace
}  // namespace countylog::testing
