// An import whose writes or final sync fail: reported, status 1, and every record written
// before the failure whole in the log.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "command_run.h"
#include "commands/commands.h"
#include "fault_system_calls.h"
#include "log_bytes.h"
#include "program_fixture.h"

namespace countylog::testing {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome Import(FaultSystemCalls& system, const ScratchDirectory& dir) {
  TempDirectory io;
  const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const CommandIo commandIo{out, err, "countylog import"};
  const int status = RunImport(ImportArgs{(dir.Path() / "in.adi").string(), false, false},
                               commandIo, system);
  ::close(out);
  ::close(err);
  return {status, ReadBytes(io / "out"), ReadBytes(io / "err")};
}

TEST(ImportFaults, AFailedWriteOrSyncIsReportedAndKeepsWhatWasWritten) {
  const std::string three = "<CNTY:8>MS,Adams <EOR><CNTY:9>MS,Amite <EOR><CNTY:7>MS,Clay <EOR>";
  const std::string adams = Record("ADAMS-MS", "", "", 0, ""), amite = Record("AMITE-MS", "", "", 0, "");
  const struct {
    std::string file;
    CallKind call;
    int failingCall;  // 0: every one
    int error;
    std::string report;
    std::optional<std::string> log;  // the records known to be whole
  } cases[] = {
      {three, CallKind::Pwrite, 3, ENOSPC, "Disk full: 2 records added before the failure",
       adams + amite},
      {three, CallKind::Fdatasync, 0, EIO, "Device I/O error: 3 records added before the failure",
       std::nullopt},
      {"<CNTY:8>MS,Adams <EOR>", CallKind::Fdatasync, 0, EIO,
       "Device I/O error: 1 record added before the failure", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    ScratchDirectory dir;
    WriteBytes(dir.Path() / "in.adi", c.file);
    FaultSystemCalls system;
    if (c.failingCall == 0) {
      system.FailEvery(c.call, c.error);
    } else {
      system.FailCall(c.call, c.failingCall, c.error);
    }
    const Outcome r = Import(system, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no report of success for records not known to be on disk
    EXPECT_EQ(r.err, "countylog import: " + dir.LogPath().string() + ": " + c.report + "\n");
    if (c.log) {
      EXPECT_EQ(ReadBytes(dir.LogPath()), *c.log);
    }
    if (c.call == CallKind::Fdatasync) {
      EXPECT_EQ(system.CountOf(CallKind::Fdatasync), 1);  // one sync for the whole import
    }
  }
}

}  // namespace
}  // namespace countylog::testing
