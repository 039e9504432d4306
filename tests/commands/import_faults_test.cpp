// An import whose writes or final sync fail: reported, status 1, and every record written
// before the failure whole in the log.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  const auto syncFails = [](FaultSystemCalls& system) { system.FailEvery(CallKind::Fdatasync, EIO); };
  const struct {
    std::string file;
    std::function<void(FaultSystemCalls&)> fault;
    std::string report;
    std::optional<std::string> log;  // what the log holds after, where that is known
    CallKind counted;
    int calls;
  } cases[] = {
      // The records go in one write; the disk takes two and a piece of the third.
      {three,
       [](FaultSystemCalls& system) {
         system.ShortWrite(1, 2 * 58 + 10);
         system.FailCall(CallKind::Pwrite, 2, ENOSPC);
       },
       "Disk full: 2 records added before the failure",
       adams + amite + Record("CLAY-MS", "", "", 0, "").substr(0, 10), CallKind::Pwrite, 2},
      // One sync for the whole import, however many records it holds.
      {three, syncFails, "Device I/O error: 3 records added before the failure", std::nullopt,
       CallKind::Fdatasync, 1},
      {"<CNTY:8>MS,Adams <EOR>", syncFails, "Device I/O error: 1 record added before the failure",
       std::nullopt, CallKind::Fdatasync, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    ScratchDirectory dir;
    WriteBytes(dir.Path() / "in.adi", c.file);
    FaultSystemCalls system;
    c.fault(system);
    const Outcome r = Import(system, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no report of success for records not known to be on disk
    EXPECT_EQ(r.err, "countylog import: " + dir.LogPath().string() + ": " + c.report + "\n");
    if (c.log) {
      EXPECT_EQ(ReadBytes(dir.LogPath()), *c.log);
    }
    EXPECT_EQ(system.CountOf(c.counted), c.calls) << system.Trace();
  }
}

// Records go in large writes, one hold of the lock each; a hold that took long (here every
// write is slow) is followed by a pause before the next, so that a run waiting to add one record
// sees the lock free; one sync ends the import.
TEST(ImportFaults, BatchesInLargeWritesWithTheLockLeftFreeAfterALongHold) {
  ScratchDirectory dir;
  std::string file;
  const int records = 2 * 4096 + 1;
  for (int i = 0; i < records; ++i) file += "<CNTY:8>MS,Adams <CALL:5>K" + std::to_string(1000 + i % 9000) + " <EOR>\n";
  WriteBytes(dir.Path() / "in.adi", file);
  FaultSystemCalls system;
  system.AddRule([](const Call& call) -> std::optional<Fault> {
    if (call.kind == CallKind::Pwrite) std::this_thread::sleep_for(std::chrono::milliseconds(12));
    return std::nullopt;
  });
  const Outcome r = Import(system, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.LogPath()).size(), static_cast<std::size_t>(records) * 58);
  std::vector<std::string> steps;
  for (const Call& call : system.Calls()) {
    if (call.kind == CallKind::Pwrite) steps.push_back("write " + std::to_string(call.count / 58));
    if (call.kind == CallKind::LockFile || call.kind == CallKind::UnlockFile ||
        call.kind == CallKind::Fdatasync) {
      steps.emplace_back(CallName(call.kind));
    }
    if (call.kind == CallKind::Sleep) steps.push_back("pause " + std::to_string(call.count));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"LockFile", "write 4096", "UnlockFile", "pause 10",
                                             "LockFile", "write 4096", "UnlockFile", "pause 10",
                                             "LockFile", "write 1", "UnlockFile", "Fdatasync"}))
      << system.Trace();
}

}  // namespace
}  // namespace countylog::testing
