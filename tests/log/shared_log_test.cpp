// Several runs on one COU.DAT: each append under the log's lock, at the file's real end, with
// the records of the other runs taken into the index first.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace countylog::logtest {
namespace {

using testing::Call;
using testing::CallKind;
using testing::Fault;

// The lock another run would hold: an exclusive lock on its own open of the file.
class HeldLock {
 public:
  // An fcntl write lock needs a descriptor open for writing, hence O_RDWR although nothing is
  // written.
  explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    // The zeroed fields matter: start 0 with length 0 covers the file to its end however far it
    // grows, and an open-file-description lock requires l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK ties the lock to this open of the file, not to the process, so it conflicts with
    // a log opened elsewhere in the same test program; a classic F_SETLK lock would not. It
    // returns at once on a conflict, leaving held_ false, and a failed open skips the call.
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HeldLock() {
    // This descriptor is the only one on its open file description, so closing it also drops the
    // lock.
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Whether any open of the file holds a lock that would keep this one out.
bool LockedByAnyone(const fs::path& path) {
  // The probe really takes the lock when it is free and gives it back on return. A file that
  // cannot be opened also counts as locked.
  HeldLock probe(path);
  return !probe.Held();
}

class SharedLogTest : public ::testing::Test {
 protected:
  // Goes through the run's own recordBuffer, as a screen would. A status of -1 means the run did
  // not end. The ASSERT leaves only this helper, so a test goes on to its next line after a
  // failure here.
  void Append(LogRun& r, const CountyRecord& record) {
    r.recordBuffer = record;
    const int status = EndStatus([&] { r.index.AppendCounty(r.recordBuffer); });
    ASSERT_EQ(status, -1) << r.console.output << r.system.Trace();
  }
  int Sleeps(const LogRun& r) const { return r.system.CountOf(CallKind::Sleep); }
  // Adds up the count field of the sleep calls, which holds the milliseconds asked for, so the
  // result does not depend on real time passing.
  int SleptMilliseconds(const LogRun& r) const {
    int total = 0;
    for (const Call& call : r.system.Calls()) {
      if (call.kind == CallKind::Sleep) total += static_cast<int>(call.count);
    }
    return total;
  }

  // Declared before the runs: the directory is current before a run opens its log, and the runs
  // are destroyed before the directory is removed.
  TempDirectory dir;
  LogRun run;
  LogRun other;
};

TEST_F(SharedLogTest, AnAppendTakesInTheOtherRunsRecordsAndSortsAsIfTheyWereTypedHere) {
  // Equal keys, told apart by the callsign: which one a search finds is the sort's doing.
  const std::vector<CountyRecord> start = {MakeRecord("LEE-MS", "K1"), MakeRecord("ADAMS-MS", "K2")};
  const std::vector<CountyRecord> added = {MakeRecord("LEE-MS", "K3"), MakeRecord("BACA-CO", "K4"),
                                           MakeRecord("LEE-MS", "K5")};
  WriteLog(dir.LogPath(), start);
  run.Start();
  other.Start();
  // The other run's two records must land before this run's one, so that the file order equals the
  // order of `added` and the record numbers can be compared with the single run's further down.
  Append(other, added[0]);
  Append(other, added[1]);
  Append(run, added[2]);
  EXPECT_EQ(run.index.RecordCount(), 5);
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(start[0]) + Bytes(start[1]) + Bytes(added[0]) +
                                              Bytes(added[1]) + Bytes(added[2]));
  // The start-up's one block, then the other run's records, once each, under the lock.
  std::vector<off_t> reads;
  for (const Call& call : run.system.Calls()) {
    if (call.kind == CallKind::Pread) reads.push_back(call.offset);
  }
  // With 58-byte records, the two loaded at the start end at 116, so the other run's records lie
  // at 116 and 174. This run's own record goes to 232 and is not read back.
  EXPECT_EQ(reads, (std::vector<off_t>{0, 116, 174}));
  run.index.SortIndex();

  // The same records typed into one run.
  TempDirectory alone;
  // The new directory is now the current one, so `single` opens this log, while `run` goes on with
  // the file it already has open.
  WriteLog(alone.LogPath(), start);
  LogRun single;
  single.Start();
  for (const CountyRecord& record : added) Append(single, record);
  single.index.SortIndex();
  EXPECT_EQ(run.Keys(), single.Keys());
  // The keys alone cannot tell the three LEE-MS records apart; the record numbers show that equal
  // keys also came out in the same order.
  EXPECT_EQ(run.RecordNumbers(), single.RecordNumbers());
  for (const char* county : {"LEE-MS", "BACA-CO", "ADAMS-MS"}) {
    ASSERT_TRUE(run.index.FindCounty(county, run.recordBuffer)) << county;
    ASSERT_TRUE(single.index.FindCounty(county, single.recordBuffer)) << county;
    EXPECT_EQ(Bytes(run.recordBuffer), Bytes(single.recordBuffer)) << county;
  }
}

// The calls made since `from`, by name.
std::string TraceSince(const LogRun& r, int from) {
  std::string trace;
  // `from` is a CallCount taken earlier and serves as an index into the call list. A blank follows
  // each name, so expected traces end in a blank.
  for (auto call = r.system.Calls().begin() + from; call != r.system.Calls().end(); ++call) {
    trace += std::string(testing::CallName(call->kind)) + " ";
  }
  return trace;
}

TEST_F(SharedLogTest, ALookUpTakesInTheOtherRunsRecordsUnderTheLockAndSortsAsIfTypedHere) {
  const std::vector<CountyRecord> start = {MakeRecord("LEE-MS", "K1"), MakeRecord("ADAMS-MS", "K2")};
  const std::vector<CountyRecord> added = {MakeRecord("LEE-MS", "K3"), MakeRecord("BACA-CO", "K4"),
                                           MakeRecord("LEE-MS", "K5")};
  WriteLog(dir.LogPath(), start);
  run.Start();
  other.Start();

  // Nothing added: one fstat, nothing more.
  int before = run.system.CallCount();
  ASSERT_EQ(EndStatus([&] { run.index.TakeInOtherRuns(); }), -1);
  EXPECT_EQ(TraceSince(run, before), "Fstat ");

  for (const CountyRecord& record : added) Append(other, record);
  const std::string log = ReadFileBytes(dir.LogPath());
  before = run.system.CallCount();
  ASSERT_EQ(EndStatus([&] { run.index.TakeInOtherRuns(); }), -1) << run.console.output;
  // The first fstat, without the lock, only notices that the log has grown. The size is taken
  // again under the lock, as the file may change in between, and then the three new records are
  // read one by one. No write or sync appears.
  EXPECT_EQ(TraceSince(run, before), "Fstat LockFile Fstat Pread Pread Pread UnlockFile ");
  EXPECT_EQ(run.index.RecordCount(), 5);
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), log);
  EXPECT_FALSE(LockedByAnyone(dir.LogPath()));

  // The same records typed into one run, which sorts when it leaves Add Counties.
  TempDirectory alone;
  WriteLog(alone.LogPath(), start);
  LogRun single;
  single.Start();
  for (const CountyRecord& record : added) Append(single, record);
  single.index.SortIndex();
  // `run` never calls SortIndex in this test, so equal orders show that TakeInOtherRuns leaves the
  // index sorted.
  EXPECT_EQ(run.Keys(), single.Keys());
  EXPECT_EQ(run.RecordNumbers(), single.RecordNumbers());
  for (const char* county : {"LEE-MS", "BACA-CO", "ADAMS-MS"}) {
    ASSERT_TRUE(run.index.FindCounty(county, run.recordBuffer)) << county;
    ASSERT_TRUE(single.index.FindCounty(county, single.recordBuffer)) << county;
    EXPECT_EQ(Bytes(run.recordBuffer), Bytes(single.recordBuffer)) << county;
  }
}

// The cut file has 58 + 18 = 76 bytes, less than the 116 the index was loaded from, so the index
// names a record the file no longer holds.
TEST_F(SharedLogTest, ALookUpOnALogCutShortEndsTheRunAndLeavesTheFile) {
  const std::vector<CountyRecord> records = {MakeRecord("LEE-MS"), MakeRecord("HINDS-MS")};
  const std::string cut = Bytes(records[0]) + "PART OF THE SECOND";
  // Cut before the look-up, or while it waits for the lock after seeing the log grown.
  for (const bool whileLocking : {false, true}) {
    SCOPED_TRACE(whileLocking ? "while locking" : "before");
    TempDirectory d;
    WriteLog(d.LogPath(), records);
    LogRun r;
    r.Start();
    if (whileLocking) {
      // The log has to grow first, or the look-up would stop after its first fstat and never ask
      // for the lock.
      WriteLog(d.LogPath(), {records[0], records[1], MakeRecord("BACA-CO")});
      // The rule cuts the file as a side effect and returns no fault, so the lock call itself goes
      // ahead and the fstat after it meets the shorter file.
      r.system.AddRule([&](const Call& call) -> std::optional<Fault> {
        if (call.kind == CallKind::LockFile) WriteFileBytes(d.LogPath(), cut);
        return std::nullopt;
      });
    } else {
      WriteFileBytes(d.LogPath(), cut);
    }
    const int before = r.system.CallCount();
    // Both statements share one line because the report gives the line of the failing call; on
    // separate lines __LINE__ would no longer match it.
    const int status = EndStatus([&] { r.index.TakeInOtherRuns(); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kDeviceIoError);
    EXPECT_EQ(r.console.output, ReportLine("Device I/O error", line));
    // No UnlockFile appears even when the lock was taken: closing the log releases it.
    EXPECT_EQ(TraceSince(r, before), whileLocking ? "Fstat LockFile Fstat Close " : "Fstat Close ");
    EXPECT_EQ(ReadFileBytes(d.LogPath()), cut);
    EXPECT_FALSE(LockedByAnyone(d.LogPath()));
  }
}

TEST_F(SharedLogTest, ALookUpTakesInOtherRunsRecordsUpToTheLimitAndGoesOn) {
  WriteFileBytes(dir.LogPath(), "");
  // Extends the empty file with zero bytes to 32,765 whole records, two short of the limit of
  // 32,767, without building them one by one.
  fs::resize_file(dir.LogPath(), 32765u * 58);
  run.Start();
  // Three more from elsewhere: two fit.
  WriteFileBytes(dir.LogPath(), ReadFileBytes(dir.LogPath()) + Bytes(MakeRecord("LEE-MS", "K1")) +
                                    Bytes(MakeRecord("ADAMS-MS", "K2")) + Bytes(MakeRecord("BACA-CO", "K3")));
  ASSERT_EQ(EndStatus([&] { run.index.TakeInOtherRuns(); }), -1) << run.console.output;
  EXPECT_EQ(run.index.RecordCount(), 32767);
  EXPECT_TRUE(run.index.FindCounty("ADAMS-MS", run.recordBuffer));
  // The third record stays in the file but outside the index: 32,765 + 2 = 32,767, and BACA-CO
  // would be number 32,768.
  EXPECT_FALSE(run.index.FindCounty("BACA-CO", run.recordBuffer));
  // Full: the next look-up does no more than its fstat.
  const int before = run.system.CallCount();
  ASSERT_EQ(EndStatus([&] { run.index.TakeInOtherRuns(); }), -1);
  // The file is still one record longer than the index, yet a full index must not take the lock
  // again for records it has no room for.
  EXPECT_EQ(TraceSince(run, before), "Fstat ");
}

TEST_F(SharedLogTest, EachAppendLocksFindsTheEndWritesSyncsAndUnlocks) {
  WriteLog(dir.LogPath(), {MakeRecord("LEE-MS")});
  run.Start();
  const int before = run.system.CallCount();
  Append(run, MakeRecord("HINDS-MS"));
  const std::vector<Call> calls(run.system.Calls().begin() + before, run.system.Calls().end());
  std::string trace;
  for (const Call& call : calls) trace += std::string(testing::CallName(call.kind)) + " ";
  // The sync comes before the unlock, so the record is on the medium before another run can append
  // behind it. No Pread appears, because no other run added anything.
  EXPECT_EQ(trace, "LockFile Fstat Pwrite Fdatasync UnlockFile ");
  EXPECT_FALSE(LockedByAnyone(dir.LogPath()));
}

TEST_F(SharedLogTest, AnotherRunsPartialRecordIsWrittenOverAtTheEndOfItsWholeRecords) {
  run.Start();
  other.Start();
  Append(other, MakeRecord("LEE-MS"));
  const std::string whole = ReadFileBytes(dir.LogPath());
  // Leaves 58 + 30 = 88 bytes: one whole record and a fragment.
  WriteFileBytes(dir.LogPath(), whole + std::string(30, '#'));
  Append(run, MakeRecord("HINDS-MS"));
  // The append starts at 58, the end of the whole records, not at 88. Its 58 bytes cover the 30
  // marks completely, giving a file of 116 bytes.
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), whole + Bytes(MakeRecord("HINDS-MS")));
  EXPECT_EQ(run.index.RecordCount(), 2);
}

TEST_F(SharedLogTest, AnAppendWaitsForALockHeldElsewhere) {
  WriteLog(dir.LogPath(), {MakeRecord("LEE-MS")});
  run.Start();
  // Another run holds the lock for the first three tries.
  run.system.AddRule([](const Call& call) -> std::optional<Fault> {
    // kindIndex counts the lock calls from 1, so tries 1 to 3 are refused and the fourth reaches
    // the real lock.
    if (call.kind == CallKind::LockFile && call.kindIndex <= 3) return Fault::Errno(EAGAIN);
    return std::nullopt;
  });
  Append(run, MakeRecord("HINDS-MS"));
  EXPECT_EQ(run.system.CountOf(CallKind::LockFile), 4);
  // The nap doubles after each refusal, starting at one millisecond.
  EXPECT_EQ(SleptMilliseconds(run), 1 + 2 + 4);
  EXPECT_EQ(fs::file_size(dir.LogPath()), 2u * 58);
}

TEST_F(SharedLogTest, ALockHeldPastTheWaitEndsTheRunWithPermissionDenied) {
  WriteLog(dir.LogPath(), {MakeRecord("LEE-MS")});
  const std::string before = ReadFileBytes(dir.LogPath());
  run.Start();
  // A real conflicting lock, so the refusals come from the system and not from a rule.
  HeldLock elsewhere(dir.LogPath());
  ASSERT_TRUE(elsewhere.Held());
  // The naps are counted, not slept.
  run.system.AddRule([](const Call& call) -> std::optional<Fault> {
    if (call.kind == CallKind::Sleep) return Fault{};
    return std::nullopt;
  });
  run.recordBuffer = MakeRecord("HINDS-MS");
  const int status = EndStatus([&] { run.index.AppendCounty(run.recordBuffer); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kPermissionDenied);
  EXPECT_EQ(run.console.output, ReportLine("Permission denied", line));
  EXPECT_GE(SleptMilliseconds(run), kLockWaitMilliseconds);
  // The run waits for the whole limit and may pass it by less than 10 milliseconds.
  EXPECT_LT(SleptMilliseconds(run), kLockWaitMilliseconds + 10);
  // One try comes before the first nap and one after each nap, so the last nap is still followed
  // by a try.
  EXPECT_EQ(run.system.CountOf(CallKind::LockFile), Sleeps(run) + 1);
  EXPECT_EQ(run.system.CountOf(CallKind::Pwrite), 0);
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), before);
  EXPECT_FALSE(run.log.IsOpen());
}

TEST_F(SharedLogTest, FailingLockSizeAndUnlockCallsEndTheRunWithTheirReports) {
  struct Case {
    const char* name;
    CallKind kind;
    int err;
    int status;
    bool written;  // the record reached the file (and was synced) before the failure
  } cases[] = {
      {"no locks on this file system", CallKind::LockFile, ENOLCK, error::kDeviceIoError, false},
      {"locks not offered", CallKind::LockFile, EINVAL, error::kDeviceIoError, false},
      {"a read-only descriptor", CallKind::LockFile, EBADF, error::kPathFileAccessError, false},
      {"size unreadable", CallKind::Fstat, EIO, error::kDeviceIoError, false},
      {"size too large", CallKind::Fstat, EOVERFLOW, error::kBadRecordNumber, false},
      {"unlock refused", CallKind::UnlockFile, EIO, error::kDeviceIoError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory d;
    WriteLog(d.LogPath(), {MakeRecord("LEE-MS")});
    const std::string before = ReadFileBytes(d.LogPath());
    LogRun r;
    r.Start();
    // Start may already have made calls of this kind, so the fault is set on the next one, which
    // falls within the append.
    const int kindIndex = r.system.CountOf(c.kind) + 1;
    r.system.FailCall(c.kind, kindIndex, c.err);
    r.recordBuffer = MakeRecord("HINDS-MS");
    const int status = EndStatus([&] { r.index.AppendCounty(r.recordBuffer); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(r.console.output, ReportLine(ErrorMessage(c.status), line));
    // Only the refused unlock comes after the write, so only there does the file hold the new
    // record although the run ends with an error.
    EXPECT_EQ(ReadFileBytes(d.LogPath()), c.written ? before + Bytes(r.recordBuffer) : before);
    EXPECT_EQ(r.system.CountOf(CallKind::Fdatasync), c.written ? 1 : 0);
    // These errors end the run at once; waiting is for a lock that someone else holds.
    EXPECT_EQ(Sleeps(r), 0);
    // Closing the log released whatever lock the run held.
    EXPECT_FALSE(r.log.IsOpen());
    EXPECT_FALSE(LockedByAnyone(d.LogPath()));
  }
}

// The three lengths, 116, 68 and 0 bytes, are a cut between records, one inside a record and an
// empty file. All are below the 174 bytes loaded, and appending at the new end would give the
// record a number the index already uses.
TEST_F(SharedLogTest, ALogCutShortUnderTheRunIsLeftAsItIs) {
  // Another program keeps the bytes up to here of a log of three records.
  for (const std::size_t kept : {2u * 58, 58u + 10, 0u}) {
    SCOPED_TRACE(kept);
    TempDirectory d;
    LogRun r;
    WriteLog(d.LogPath(), {MakeRecord("LEE-MS"), MakeRecord("HINDS-MS"), MakeRecord("BACA-CO")});
    r.Start();
    WriteFileBytes(d.LogPath(), ReadFileBytes(d.LogPath()).substr(0, kept));
    const std::string cut = ReadFileBytes(d.LogPath());
    r.recordBuffer = MakeRecord("ADAMS-MS");
    const int status = EndStatus([&] { r.index.AppendCounty(r.recordBuffer); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kDeviceIoError);
    EXPECT_EQ(r.console.output, ReportLine("Device I/O error", line));
    EXPECT_EQ(ReadFileBytes(d.LogPath()), cut);
    EXPECT_EQ(r.system.CountOf(CallKind::Pwrite), 0);
    EXPECT_FALSE(LockedByAnyone(d.LogPath()));
  }
}

TEST_F(SharedLogTest, OtherRunsRecordsCountTowardsTheLimit) {
  // The 32,767th record comes from elsewhere, or that one and one past the limit.
  for (const int fromElsewhere : {1, 2}) {
    SCOPED_TRACE(fromElsewhere);
    TempDirectory d;
    LogRun r;
    WriteFileBytes(d.LogPath(), "");
    fs::resize_file(d.LogPath(), 32766u * 58);
    r.Start();
    // One place is still free as far as this run knows, so the append gets as far as taking in the
    // other records before it finds no room.
    ASSERT_FALSE(r.index.Full());
    std::string added;
    for (int i = 0; i < fromElsewhere; ++i) added += Bytes(MakeRecord("LEE-MS"));
    WriteFileBytes(d.LogPath(), ReadFileBytes(d.LogPath()) + added);
    r.recordBuffer = MakeRecord("HINDS-MS");
    const int status = EndStatus([&] { r.index.AppendCounty(r.recordBuffer); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kOverflow);
    EXPECT_EQ(r.console.output, ReportLine("Overflow", line));
    // With two records from elsewhere the file holds 32,768, but the index stops at 32,767 and the
    // file keeps its extra record.
    EXPECT_EQ(r.index.RecordCount(), 32767);
    EXPECT_EQ(r.system.CountOf(CallKind::Pwrite), 0);
    EXPECT_EQ(fs::file_size(d.LogPath()), (32766u + static_cast<unsigned>(fromElsewhere)) * 58);
  }
}

TEST_F(SharedLogTest, DeferredAppendsAreSyncedOnceBySyncLog) {
  run.Start();
  std::string expected;
  for (const char* county : {"LEE-MS", "HINDS-MS", "BACA-CO"}) {
    run.recordBuffer = MakeRecord(county);
    expected += Bytes(run.recordBuffer);
    ASSERT_EQ(EndStatus([&] { run.index.AppendCounty(run.recordBuffer, SyncMode::Deferred); }), -1);
  }
  EXPECT_EQ(run.system.CountOf(CallKind::Fdatasync), 0);
  // Deferring puts off only the sync; each append still takes and releases the lock, so other runs
  // can append in between.
  EXPECT_EQ(run.system.CountOf(CallKind::UnlockFile), 3);
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), expected);
  run.log.SyncLog();
  EXPECT_EQ(run.system.CountOf(CallKind::Fdatasync), 1);

  // A sync that finds the disk full closes the log before the report, as a record's sync does.
  run.system.FailCall(CallKind::Fdatasync, 2, ENOSPC);
  ObservingConsole console(run.log);
  run.stop.SetConsole(console);
  const int status = EndStatus([&] { run.log.SyncLog(); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kDiskFull);
  EXPECT_EQ(console.output, ReportLine("Disk full", line));
  // The value must be present and false: an empty optional would mean that no report was written
  // at all.
  EXPECT_EQ(console.logOpenAtReport, std::optional<bool>(false));
}

TEST_F(SharedLogTest, AFailureAmongDeferredAppendsSyncsWhatWasWrittenBeforeTheClose) {
  run.Start();
  std::string expected;
  for (const char* county : {"LEE-MS", "HINDS-MS"}) {
    run.recordBuffer = MakeRecord(county);
    expected += Bytes(run.recordBuffer);
    ASSERT_EQ(EndStatus([&] { run.index.AppendCounty(run.recordBuffer, SyncMode::Deferred); }), -1);
  }
  // The two appends above made writes 1 and 2, so the third record's write fails while two
  // unsynced records are in the file.
  run.system.FailCall(CallKind::Pwrite, 3, EIO);
  run.recordBuffer = MakeRecord("BACA-CO");
  EXPECT_EQ(EndStatus([&] { run.index.AppendCounty(run.recordBuffer, SyncMode::Deferred); }),
            error::kDeviceIoError);

  // The stop's close: the two records written reach the medium, then the log is closed.
  std::vector<CallKind> after;
  bool failed = false;
  for (const Call& call : run.system.Calls()) {
    if (failed) after.push_back(call.kind);
    // Set after the check above, so the failed write itself is left out and only the calls
    // following it are collected.
    failed = failed || call.faulted;
  }
  // The sync must come before the close, since the deferred records have not been synced yet. The
  // lock needs no call of its own, as the close releases it.
  EXPECT_EQ(after, (std::vector<CallKind>{CallKind::Fdatasync, CallKind::Close}));
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), expected);
}

}  // namespace
}  // namespace countylog::logtest
