// A whole session run once for every file-system call it makes, that call failing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>

#include "fault_system_calls.h"
#include "log/log_file.h"
#include "program_fixture.h"
#include "recording_stop_console.h"
#include "text.h"

namespace countylog {
namespace {

using testing::Call;
using testing::CallKind;
using testing::Fault;
using testing::FaultSystemCalls;
using testing::MakeRecord;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::WriteLog;

// The county names in this list and in kAdded all differ, so a search by county can lead to one
// record only and a wrong hit shows up as different bytes.
const std::vector<CountyRecord> kOriginal = {
    MakeRecord("ADAMS-OH", "K1AA", "WEST UNION", 40, "CW"),
    MakeRecord("BACA-CO", "W0BB", "SPRINGFIELD", 20, "SSB"),
    MakeRecord("CLAY-TX", "N5CC", "HENRIETTA", 80, "FM"),
};
const std::vector<CountyRecord> kAdded = {
    MakeRecord("DADE-FL", "K4DD", "MIAMI", 15, "CW"),
    MakeRecord("ELKO-NV", "W7EE", "ELKO", 10, "SSB"),
};

// Start on three records, add two, search for one, quit.
void TypeSession(ProgramRun& program) {
  program.Type("a");
  // The closing y has to lead straight into the next entry, since no second "a" is typed before
  // ELKO-NV; the n after that record ends the adding.
  program.Type("DADE-FL\rK4DD\rMIAMI\r15\rCW\ry");
  program.Type("ELKO-NV\rW7EE\rELKO\r10\rSSB\rn");
  program.Type("s");
  program.Type("BACA-CO\r");
  program.Type("q\rq");
}

// Gives the step that ErrorForErrno needs beside the errno, so the test can work out which error
// number a failed call should end in. An open counts as Create only when its flags hold O_CREAT,
// and the sleep between lock attempts counts as part of locking.
FileStep StepOf(const Call& call) {
  switch (call.kind) {
    case CallKind::CurrentDirectory: return FileStep::Directory;
    case CallKind::Open: return (call.flags & O_CREAT) ? FileStep::Create : FileStep::Open;
    case CallKind::Pread: return FileStep::Read;
    case CallKind::Pwrite: return FileStep::Write;
    case CallKind::Fdatasync: return FileStep::Sync;
    case CallKind::Fstat: return FileStep::Length;
    case CallKind::Close: return FileStep::Close;
    case CallKind::LockFile:
    case CallKind::UnlockFile:
    case CallKind::Sleep: return FileStep::Lock;
  }
  return FileStep::Open;
}

// What one session leaves behind: exit status, console report, bytes of the log, and the calls it
// made, from which completedAppends is worked out.
struct Outcome {
  int status = 0;
  std::string report;
  std::string log;
  int completedAppends = 0;
  std::vector<Call> calls;
};

// The program's writes leave the descriptor's offset at the end of the text, so the offset goes
// back to 0 before reading. The loop stops at end of file or on a read error.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Runs the typed session on a new three-record log. Without a fault the calls go through as they
// are; with one, the call of the given number, counted from 1, gets the fault.
Outcome RunSession(const std::optional<std::pair<int, Fault>>& fault) {
  const int output = ::memfd_create("report", MFD_CLOEXEC);
  ProgramRun program(ConsoleStreams{false, false, output});
  WriteLog(program.directory.LogPath(), kOriginal);
  TypeSession(program);
  // Made after the starting log is written, so call 1 belongs to the program and not to the setup.
  FaultSystemCalls system;
  if (fault) {
    const int index = fault->first;
    const Fault given = fault->second;
    system.AddRule([index, given](const Call& call) -> std::optional<Fault> {
      // Only one number matches, so a retry of the failed call has a new number and is not failed
      // again.
      if (call.index == index) return given;
      return std::nullopt;
    });
  }
  Outcome outcome;
  outcome.status = program.Execute(system);
  outcome.report = ReadAll(output);
  ::close(output);
  outcome.log = ReadFileBytes(program.directory.LogPath());
  outcome.calls = system.Calls();
  // An append completed when its record write was taken whole and then synced.
  bool written = false;
  // A write of 58 bytes followed by a sync returning 0 counts one append. A write that returns 20
  // clears the flag, so a sync after it counts nothing, and clearing it after a count keeps a
  // second sync from counting the same record twice.
  for (const Call& call : outcome.calls) {
    if (call.kind == CallKind::Pwrite) written = call.result == kRecordLength;
    if (call.kind == CallKind::Fdatasync && written && call.result == 0) {
      ++outcome.completedAppends;
      written = false;
    }
  }
  return outcome;
}

// Loads the log as the next start would and finds every whole record in it.
int RecordsNotFound(const std::string& log, std::size_t expectedWhole) {
  testing::ScratchDirectory directory;
  {
    // The inner scope closes the file before the log is opened, so that no bytes are still waiting
    // in the stdio buffer.
    std::FILE* file = std::fopen("COU.DAT", "wb");
    std::fwrite(log.data(), 1, log.size(), file);
    std::fclose(file);
  }
  testing::RecordingStopConsole console;
  Stop stop(console);
  PosixSystemCalls system;
  LogFile file(system, stop);
  CountyRecord buffer{};
  CountyIndex index(file, stop);
  int missing = 0;
  try {
    file.OpenLog();
    index.LoadIndex();
    // With the wrong number of records no single match can be relied on, so the whole log is
    // reported as not found. The same goes for a run that ends while loading.
    if (static_cast<std::size_t>(index.RecordCount()) != expectedWhole) return static_cast<int>(expectedWhole);
    for (std::size_t n = 0; n < expectedWhole; ++n) {
      const std::string record = log.substr(n * kRecordLength, kRecordLength);
      // The search wants the key without its padding, and the key holds only the first kKeyLength
      // characters of the county. The whole record read back must then equal the bytes at its
      // place in the log.
      const std::string county = TrimRight(record.substr(0, kKeyLength));
      if (!index.FindCounty(county, buffer) || testing::Bytes(buffer) != record) ++missing;
    }
    file.CloseLog();
  } catch (const RunEnded&) {
    return static_cast<int>(expectedWhole);
  }
  return missing;
}

TEST(FaultInjection, EveryCallOfASessionFailsInTurnAndNoRecordIsLost) {
  const Outcome clean = RunSession(std::nullopt);
  // The fault runs take their call numbers and kinds from this run, so the test stops here if it
  // did not go well.
  ASSERT_EQ(clean.status, 0) << clean.report;
  std::string expectedFull;
  for (const auto& r : kOriginal) expectedFull += testing::Bytes(r);
  for (const auto& r : kAdded) expectedFull += testing::Bytes(r);
  ASSERT_EQ(clean.log, expectedFull);
  const int calls = static_cast<int>(clean.calls.size());

  int runs = 0;
  int lost = 0;
  std::set<int> faulted;
  for (int k = 1; k <= calls; ++k) {
    // Up to call k a faulted run does the same as the clean one, so the clean run's call k tells
    // what kind of call is about to fail.
    const Call& target = clean.calls[static_cast<std::size_t>(k - 1)];
    std::vector<std::pair<std::string, Fault>> faults = {{"EIO", Fault::Errno(EIO)},
                                                         {"ENOSPC", Fault::Errno(ENOSPC)}};
    if (target.kind == CallKind::Pwrite) faults.push_back({"short write", Fault::ShortWrite(20)});
    // Another run holding the lock for a moment: the append waits and goes on.
    if (target.kind == CallKind::LockFile) faults.push_back({"EAGAIN", Fault::Errno(EAGAIN)});
    if (target.kind == CallKind::Open) {
      faults.push_back({"EACCES", Fault::Errno(EACCES)});
      faults.push_back({"EROFS", Fault::Errno(EROFS)});
    }
    for (const auto& [name, fault] : faults) {
      SCOPED_TRACE("call " + std::to_string(k) + " (" + std::string(testing::CallName(target.kind)) +
                   ") fails with " + name);
      const Outcome run = RunSession(std::make_pair(k, fault));
      ++runs;
      faulted.insert(k);

      // Either one clear report with the status of its number, or the session carried on.
      if (run.status != 0) {
        // A short write carries no errno to translate, so disk full is expected for it directly.
        int expected = fault.shortWrite ? error::kDiskFull : ErrorForErrno(fault.err, StepOf(target));
        // A refused read-and-write open is retried write-only, which the system grants here;
        // the first read of a write-only log is then refused.
        const bool narrowed = target.kind == CallKind::Open && (target.flags & O_ACCMODE) == O_RDWR &&
                              (fault.err == EACCES || fault.err == EROFS);
        if (narrowed) expected = error::kPathFileAccessError;
        EXPECT_EQ(run.status, expected);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // "begins with" check.
        EXPECT_EQ(run.report.rfind("\r\n" + std::string(ErrorMessage(run.status)) +
                                       " in module LOG-B    at address ",
                                   0),
                  0u)
            << run.report;
        // The address differs from place to place, so the report is compared by length with one
        // made here, which also rules out a second report behind the first.
        EXPECT_EQ(run.report.size(), FatalReport(run.status, std::source_location::current()).size());
      } else {
        EXPECT_EQ(run.report, "");
      }

      // The log: the originals, every completed append, at most one partial record behind.
      std::string expected;
      for (const auto& r : kOriginal) expected += testing::Bytes(r);
      for (int i = 0; i < run.completedAppends && i < 2; ++i) expected += testing::Bytes(kAdded[static_cast<std::size_t>(i)]);
      // A log shorter than the expected text fails this comparison too, so missing records count
      // as damage.
      const bool prefixIntact = run.log.compare(0, expected.size(), expected) == 0;
      // Rounds down: a log of 252 bytes is four whole records and 20 bytes of a fifth.
      std::size_t whole = run.log.size() / kRecordLength;
      if (!prefixIntact) {
        lost += static_cast<int>(expected.size() / kRecordLength);
        ADD_FAILURE() << "log damaged";
        continue;
      }
      const std::string tail = run.log.substr(expected.size());
      // A full record is allowed as tail, because a record written whole whose sync failed is not
      // counted as completed but still stands in the file.
      EXPECT_LE(tail.size(), static_cast<std::size_t>(kRecordLength));
      if (!tail.empty() && run.completedAppends < 2) {
        // The tail has to be the beginning of the next record typed: with no append completed, the
        // first bytes of DADE-FL.
        EXPECT_EQ(tail, testing::Bytes(kAdded[static_cast<std::size_t>(run.completedAppends)]).substr(0, tail.size()));
      }
      const int missing = RecordsNotFound(run.log, whole);
      lost += missing;
      EXPECT_EQ(missing, 0);
    }
  }
  std::cout << "fault injection: " << faulted.size() << " of " << calls << " calls faulted, " << runs
            << " runs, " << lost << " records lost\n";
  // The set holds call numbers, not runs, so its size equals the number of calls only if none was
  // passed over.
  EXPECT_EQ(static_cast<int>(faulted.size()), calls);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace countylog
