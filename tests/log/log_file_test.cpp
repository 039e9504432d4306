/*
 * Runs the log file against real files while a recording layer of system calls can inject errors,
 * other paths or short writes. A typical test prepares the file and its faults, opens the log
 * directly or through Start, and then checks the call trace and the bytes on disk. Failing
 * operations end the run: EndStatus turns that end into a status, and the console report is
 * compared with the message and the line of the call. Faults must be in place before the call they
 * are meant to hit, and a run that has ended is replaced by a new LogRun on the same file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace countylog::logtest {
namespace {

using testing::Call;
using testing::CallKind;
using testing::Fault;

// The access mode is a value inside the flags, not a single bit: O_RDONLY is 0 on Linux, so
// testing for it with & alone could not work.
int Access(const Call& call) { return call.flags & O_ACCMODE; }

class LogFileTest : public ::testing::Test {
 protected:
  // Declared before run and therefore destroyed after it, so a log that a test leaves open is
  // closed while dir still exists.
  TempDirectory dir;
  LogRun run;
};

TEST_F(LogFileTest, FirstStartCreatesAnEmptyLogThenOpensItForReadingAndWriting) {
  ASSERT_FALSE(fs::exists(dir.LogPath()));
  run.log.OpenLog();
  EXPECT_TRUE(run.log.IsOpen());
  EXPECT_EQ(run.log.Path(), dir.LogPath().string());
  ASSERT_TRUE(fs::exists(dir.LogPath()));
  EXPECT_EQ(fs::file_size(dir.LogPath()), 0u);
  EXPECT_EQ(run.log.CountRecords(), 0);

  const auto& calls = run.system.Calls();
  // The first open fails with ENOENT (2), so the log is created exclusively, closed, and opened
  // again for reading and writing. The Fstat comes from CountRecords; OpenLog does not ask for the
  // length.
  ASSERT_EQ(run.system.Trace(),
            "CurrentDirectory Open(O_RDWR)=E2 Open(O_WRONLY|O_CREAT|O_EXCL) Close Open(O_RDWR) "
            "Fstat");
  // Entry 2 is the creating open and entry 3 its close. The mode is the one requested, before the
  // umask takes bits away.
  EXPECT_EQ(calls[2].mode, 0666u);
  EXPECT_EQ(calls[3].fd, calls[2].result);  // the created file is closed at once
  for (const Call& call : calls) {
    if (call.kind == CallKind::Open) {
      EXPECT_EQ(call.path, dir.LogPath().string());
      // The trace text leaves this flag out, so it needs its own check. It keeps the descriptor
      // from passing to a program started with exec.
      EXPECT_TRUE(call.flags & O_CLOEXEC);
    }
  }

  run.log.CloseLog();
  EXPECT_FALSE(run.log.IsOpen());
  EXPECT_EQ(run.system.CountOf(CallKind::Close), 2);
  run.log.CloseLog();  // closing a closed log does nothing
  EXPECT_EQ(run.system.CountOf(CallKind::Close), 2);
}

TEST_F(LogFileTest, AnExistingLogIsOpenedOnceAndCountedByItsLengthAlone) {
  struct Case {
    std::uintmax_t length;
    int count;
  };
  // The count is the length divided by 58, rounded down: 57 bytes hold no record, 100 hold one,
  // and 58 * 300 + 7 = 17407 still gives 300. The contents are never looked at, as the trace
  // without a read shows.
  for (const Case c : {Case{0, 0}, Case{57, 0}, Case{58, 1}, Case{100, 1}, Case{116, 2},
                       Case{58 * 300 + 7, 300}}) {
    WriteFileBytes(dir.LogPath(), std::string(c.length, 'x'));
    LogRun r;
    r.log.OpenLog();
    EXPECT_EQ(r.log.CountRecords(), c.count) << c.length;
    EXPECT_EQ(r.system.Trace(), "CurrentDirectory Open(O_RDWR) Fstat");
    EXPECT_EQ(fs::file_size(dir.LogPath()), c.length);
  }
}

TEST_F(LogFileTest, CountKeepsOnlyTheLow16BitsOfTheQuotient) {
  struct Case {
    std::int64_t records;
    std::int16_t count;
  };
  // WholeRecords keeps the full quotient while CountRecords wraps it to 16 signed bits: 40000 -
  // 65536 = -25536, 65536 becomes 0 and 65537 becomes 1.
  for (const Case c : {Case{32767, 32767}, Case{40000, -25536}, Case{65536, 0}, Case{65537, 1}}) {
    WriteFileBytes(dir.LogPath(), "");
    // Resizing sets the length without writing the records one by one. The extra 57 bytes are the
    // largest remainder possible and must not raise either count.
    fs::resize_file(dir.LogPath(), static_cast<std::uintmax_t>(c.records * 58 + 57));
    LogRun r;
    r.log.OpenLog();
    EXPECT_EQ(r.log.WholeRecords(), c.records);
    EXPECT_EQ(r.log.CountRecords(), c.count) << c.records;
  }
}

TEST_F(LogFileTest, ReadsWholeRecordsAndZerosWhatLiesBehindTheEnd) {
  const CountyRecord first = MakeRecord("JACKSON-MS");
  const CountyRecord second = MakeRecord("HINDS-MS", "K5Q", "RAYMOND", -1, "CW");
  WriteLog(dir.LogPath(), {first, second}, "xyz");
  run.log.OpenLog();

  CountyRecord record{};
  run.log.ReadRecord(2, record);
  EXPECT_EQ(Bytes(record), Bytes(second));
  run.log.ReadRecord(1, record);
  EXPECT_EQ(Bytes(record), Bytes(first));

  // The bytes behind the last whole record, then nothing at all.
  run.log.ReadRecord(3, record);
  EXPECT_EQ(Bytes(record), "xyz" + std::string(55, '\0'));  // read again at 119: nothing
  // Filling the record first proves that the zeros come from ReadRecord and are not left over from
  // the read before.
  record = first;
  run.log.ReadRecord(4, record);
  EXPECT_EQ(Bytes(record), std::string(58, '\0'));
  // The last record whose position still fits in 32 bits: 74,051,160 * 58 = 0xFFFFFFF0.
  record = first;
  run.log.ReadRecord(74051161, record);
  EXPECT_EQ(Bytes(record), std::string(58, '\0'));

  std::vector<off_t> offsets;
  for (const Call& call : run.system.Calls()) {
    if (call.kind == CallKind::Pread) offsets.push_back(call.offset);
  }
  // Record n starts at (n - 1) * 58, so records 2, 1, 3 and 4 are read at 58, 0, 116 and 174. The
  // 119 is a second read for record 3, after the first gave 3 of its 58 bytes. A read that returns
  // nothing ends the attempt, so record 4 takes one call.
  EXPECT_EQ(offsets, (std::vector<off_t>{58, 0, 116, 119, 174, 0xFFFFFFF0}));
  EXPECT_EQ(fs::file_size(dir.LogPath()), 119u);
}

TEST_F(LogFileTest, WritesOneRecordInPlaceAndSyncsIt) {
  // 100 bytes: one record and 42 bytes that the next record overwrites.
  const CountyRecord first = MakeRecord("ADAMS-MS");
  WriteLog(dir.LogPath(), {first}, std::string(42, '#'));
  run.log.OpenLog();
  ASSERT_EQ(run.log.CountRecords(), 1);

  const CountyRecord second = MakeRecord("JACKSON-MS", "W5ABC", "PASCAGOULA", 20, "FM");
  run.log.WriteRecord(2, second);
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(first) + Bytes(second));

  const auto& calls = run.system.Calls();
  ASSERT_GE(calls.size(), 2u);
  // The last two calls must be the write and then the sync, on the same descriptor; a sync issued
  // before the write would not cover the new record.
  const Call& write = calls[calls.size() - 2];
  EXPECT_EQ(write.kind, CallKind::Pwrite);
  EXPECT_EQ(write.count, 58u);
  EXPECT_EQ(write.offset, 58);
  EXPECT_EQ(calls.back().kind, CallKind::Fdatasync);
  EXPECT_EQ(calls.back().fd, write.fd);
}

TEST_F(LogFileTest, AFirstRecordOverwritesAShortFile) {
  WriteFileBytes(dir.LogPath(), std::string(57, '#'));
  run.log.OpenLog();
  ASSERT_EQ(run.log.CountRecords(), 0);
  const CountyRecord record = MakeRecord("JACKSON-MS");
  run.log.WriteRecord(1, record);
  // The record goes to offset 0 and is one byte longer than the old contents, so none of the 57
  // filler bytes remains.
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(record));
}

TEST_F(LogFileTest, BadRecordNumbersEndTheRunWithoutTouchingTheFile) {
  const CountyRecord kept = MakeRecord("ADAMS-MS");
  WriteLog(dir.LogPath(), {kept});
  struct Case {
    bool write;
    std::int32_t number;
  };
  // 74051162 is the first number too high: 74,051,161 * 58 = 4,294,967,338, which is above the
  // 32-bit limit of 4,294,967,295. Zero and negative numbers would give a position before the
  // start of the file.
  for (const Case c : {Case{false, 0}, Case{false, -1}, Case{false, 74051162},
                       Case{true, 0}, Case{true, -32768}, Case{true, 74051162}}) {
    LogRun r;
    r.log.OpenLog();
    CountyRecord record = MakeRecord("JACKSON-MS");
    // The call and __LINE__ must stay on one source line, because the report is expected to carry
    // the line of the call. Splitting them makes the comparison below fail.
    const int status = EndStatus([&] { c.write ? r.log.WriteRecord(c.number, record) : r.log.ReadRecord(c.number, record); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kBadRecordNumber) << c.number;
    EXPECT_EQ(r.console.output, ReportLine("Bad record number", line));
    EXPECT_EQ(r.system.CountOf(CallKind::Pread) + r.system.CountOf(CallKind::Pwrite), 0);
    EXPECT_FALSE(r.log.IsOpen());
    // A refused read must leave the caller's record as it was, without even zeroing it.
    EXPECT_EQ(Bytes(record), Bytes(MakeRecord("JACKSON-MS")));
    EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(kept));
  }
}

// One way OpenLog can fail, and what it must report.
struct OpenFailure {
  const char* name;
  // Runs after the directory and the run exist but before OpenLog; it either changes the directory
  // or adds a fault rule.
  std::function<void(const TempDirectory&, testing::FaultSystemCalls&)> arrange;
  int status;
  const char* message;
  bool logExists;  // whether COU.DAT exists afterwards
};

TEST_F(LogFileTest, OpenFailuresEndTheRunWithTheirReport) {
  // An access of -1 matches every mode, which kinds of call without open flags need, such as
  // CurrentDirectory and Close.
  const auto refuse = [](CallKind kind, int access, int err) {
    // Both inner lambdas copy kind, access and err, because the rule is consulted after refuse has
    // returned and its parameters are gone.
    return [=](const TempDirectory&, testing::FaultSystemCalls& system) {
      system.AddRule([=](const Call& call) -> std::optional<Fault> {
        if (call.kind == kind && (access < 0 || Access(call) == access)) return Fault::Errno(err);
        return std::nullopt;
      });
    };
  };
  // Hits only the creating open. The plain open before it still reaches the empty directory and
  // fails with ENOENT, which is what leads OpenLog to the create step.
  const auto create = [](int err) {
    return [=](const TempDirectory&, testing::FaultSystemCalls& system) {
      system.AddRule([=](const Call& call) -> std::optional<Fault> {
        if (call.kind == CallKind::Open && (call.flags & O_CREAT)) return Fault::Errno(err);
        return std::nullopt;
      });
    };
  };
  const std::vector<OpenFailure> failures = {
      {"no current directory", refuse(CallKind::CurrentDirectory, -1, EACCES), 68,
       "Device unavailable", false},
      {"the directory does not exist",
       [](const TempDirectory& d, testing::FaultSystemCalls& system) {
         // The run is told that it works in a directory that does not exist, so the create step
         // fails with ENOENT too, and that is reported as a missing path.
         system.AddRule([path = (d.Path() / "missing").string()](const Call& call)
                            -> std::optional<Fault> {
           if (call.kind == CallKind::CurrentDirectory) return Fault::Path(path);
           return std::nullopt;
         });
       },
       76, "Path not found", false},
      {"COU.DAT is a directory",
       [](const TempDirectory& d, testing::FaultSystemCalls&) {
         // Opening a directory for writing fails with EISDIR. The entry made here still counts as
         // existing afterwards.
         fs::create_directory(d.LogPath());
       },
       75, "Path/File access error", true},
      {"write-protected medium", create(EROFS), 70, "Permission denied", false},
      {"no room for the directory entry", create(ENOSPC), 67, "Too many files", false},
      {"no medium", refuse(CallKind::Open, O_RDWR, ENOMEDIUM), 71, "Disk not ready", false},
      {"no memory", refuse(CallKind::Open, O_RDWR, ENOMEM), 7, "Out of memory", false},
      {"no free descriptor", refuse(CallKind::Open, O_RDWR, EMFILE), 75,
       "Path/File access error", false},
      {"every access refused", refuse(CallKind::Open, -1, EACCES), 70, "Permission denied",
       false},
      {"the created log fails to close", refuse(CallKind::Close, -1, EIO), 57, "Device I/O error",
       true},
  };
  for (const OpenFailure& f : failures) {
    SCOPED_TRACE(f.name);
    // A new directory and run for each row keep files and fault rules from carrying over to the
    // next one.
    TempDirectory d;
    LogRun r;
    f.arrange(d, r.system);
    const int status = EndStatus([&] { r.log.OpenLog(); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, f.status);
    EXPECT_EQ(r.console.output, ReportLine(f.message, line)) << r.system.Trace();
    EXPECT_FALSE(r.log.IsOpen());
    EXPECT_EQ(fs::exists(d.LogPath()), f.logExists);
  }
}

TEST_F(LogFileTest, ARemovedCurrentDirectoryIsAnUnavailableDevice) {
  const fs::path gone = dir.Path() / "gone";
  fs::create_directory(gone);
  // The directory has to be entered before it is removed. The process then stands in a place
  // without a path, and the lookup fails with a real ENOENT instead of an injected one.
  DirectoryChange into(gone);
  fs::remove(gone);

  const int status = EndStatus([&] { run.log.OpenLog(); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kDeviceUnavailable);
  EXPECT_EQ(run.console.output, ReportLine("Device unavailable", line));
  EXPECT_EQ(run.system.Trace(), "CurrentDirectory=E2");  // no open was tried
}

TEST_F(LogFileTest, RefusedAccessNarrowsToWriteOnlyThenReadOnly) {
  WriteLog(dir.LogPath(), {MakeRecord("ADAMS-MS")});
  // Write-only: the log opens, but the first read is refused.
  run.system.AddRule([](const Call& call) -> std::optional<Fault> {
    // Only the read-write open is refused, so the write-only attempt succeeds. LoadIndex then
    // reads through a descriptor that does not allow it, which gives EBADF and so the access
    // error.
    if (call.kind == CallKind::Open && Access(call) == O_RDWR) return Fault::Errno(EACCES);
    return std::nullopt;
  });
  run.log.OpenLog();
  EXPECT_EQ(run.system.Trace(), "CurrentDirectory Open(O_RDWR)=E13 Open(O_WRONLY)");
  const int status = EndStatus([&] { run.index.LoadIndex(); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kPathFileAccessError);
  EXPECT_EQ(run.console.output, ReportLine("Path/File access error", line));
}

TEST_F(LogFileTest, AReadOnlyLogLoadsAndSearchesButRefusesTheFirstAppend) {
  WriteLog(dir.LogPath(), {MakeRecord("HINDS-MS"), MakeRecord("ADAMS-MS", "K5AA")});
  const std::string before = ReadFileBytes(dir.LogPath());
  run.system.AddRule([](const Call& call) -> std::optional<Fault> {
    // Refuses the read-write and the write-only open, which leaves read-only as the last mode to
    // try.
    if (call.kind == CallKind::Open && Access(call) != O_RDONLY) return Fault::Errno(EACCES);
    return std::nullopt;
  });
  run.Start();
  // HINDS-MS is stored first, so this also shows that the keys are in sorted order and not in file
  // order.
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"ADAMS-MS", "HINDS-MS"}));
  ASSERT_TRUE(run.index.FindCounty("ADAMS-MS", run.recordBuffer));
  EXPECT_EQ(FieldText(run.recordBuffer.callsign), "K5AA    ");

  run.recordBuffer = MakeRecord("JACKSON-MS");
  const int status = EndStatus([&] { run.index.AppendCounty(run.recordBuffer); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kPathFileAccessError);
  EXPECT_EQ(run.console.output, ReportLine("Path/File access error", line));
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), before);
  EXPECT_FALSE(run.log.IsOpen());
  // The refused record must not be counted: the index still matches the two records in the file.
  EXPECT_EQ(run.index.RecordCount(), 2);
}

TEST_F(LogFileTest, AReadOnlyFileSystemGivesAReadOnlyLog) {
  const fs::path point = dir.Path() / "ro";
  TmpfsMount mount(point, "size=64k");
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteLog(point / "COU.DAT", {MakeRecord("HINDS-MS")});
  // The log has to be written before this point, since nothing can be created on the mount
  // afterwards.
  ASSERT_TRUE(mount.RemountReadOnly());
  DirectoryChange into(point);

  run.Start();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // reads of the index load may follow. Error 30 is EROFS, which narrows the access just as EACCES
  // does.
  EXPECT_EQ(run.system.Trace().rfind(
                "CurrentDirectory Open(O_RDWR)=E30 Open(O_WRONLY)=E30 Open(O_RDONLY) Fstat", 0),
            0u);
  ASSERT_TRUE(run.index.FindCounty("HINDS-MS", run.recordBuffer));
  run.recordBuffer = MakeRecord("JACKSON-MS");
  const int status = EndStatus([&] { run.index.AppendCounty(run.recordBuffer); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kPathFileAccessError);
  EXPECT_EQ(run.console.output, ReportLine("Path/File access error", line));
  EXPECT_EQ(ReadFileBytes(point / "COU.DAT"), Bytes(MakeRecord("HINDS-MS")));
}

TEST_F(LogFileTest, AShortWriteClosesTheLogBeforeReportingDiskFull) {
  const CountyRecord a = MakeRecord("ADAMS-MS");
  const CountyRecord b = MakeRecord("HINDS-MS");
  // Covers a write that takes part of the record, none of it, and all but its last byte.
  for (const std::size_t taken : {std::size_t{20}, std::size_t{0}, std::size_t{57}}) {
    SCOPED_TRACE(taken);
    WriteLog(dir.LogPath(), {a, b});
    LogRun r;
    // Stands in for the run's own console and notes whether the log was open when the report
    // arrived, so the output is read from the observer here.
    ObservingConsole observer(r.log);
    r.stop.SetConsole(observer);
    r.Start();
    r.system.ShortWrite(1, taken);
    r.recordBuffer = MakeRecord("JACKSON-MS");
    const int status = EndStatus([&] { r.index.AppendCounty(r.recordBuffer); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kDiskFull);
    EXPECT_EQ(observer.output, ReportLine("Disk full", line));
    EXPECT_EQ(observer.logOpenAtReport, false);
    EXPECT_EQ(r.system.CountOf(CallKind::Fdatasync), 0);
    // What was written stays; the partial record is not counted at the next start.
    const std::string partial = Bytes(r.recordBuffer).substr(0, taken);
    EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(a) + Bytes(b) + partial);

    LogRun next;
    next.Start();
    EXPECT_EQ(next.index.RecordCount(), 2);
    next.recordBuffer = MakeRecord("LEE-MS");
    next.index.AppendCounty(next.recordBuffer);
    // The next append goes to record 3 at offset 116, where the partial record began. Its 58 bytes
    // cover the leftover, which is at most 57 bytes long.
    EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(a) + Bytes(b) + Bytes(MakeRecord("LEE-MS")));
  }
}

TEST_F(LogFileTest, ADeviceWithNoRoomReportsDiskFull) {
  // The log opened on /dev/full: its length is 0 and every write fails with ENOSPC.
  run.system.AddRule([](const Call& call) -> std::optional<Fault> {
    if (call.kind == CallKind::Open) return Fault::Path("/dev/full");
    return std::nullopt;
  });
  ObservingConsole observer(run.log);
  run.stop.SetConsole(observer);
  run.Start();
  ASSERT_EQ(run.index.RecordCount(), 0);
  run.recordBuffer = MakeRecord("JACKSON-MS");
  const int status = EndStatus([&] { run.index.AppendCounty(run.recordBuffer); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kDiskFull);
  EXPECT_EQ(observer.output, ReportLine("Disk full", line));
  EXPECT_EQ(observer.logOpenAtReport, false);
  // The failed write leads straight to the close, with no sync or second attempt after it.
  EXPECT_EQ(run.system.Calls().back().kind, CallKind::Close);
}

TEST_F(LogFileTest, AFileSystemThatFillsUpReportsDiskFullAndKeepsEarlierRecords) {
  const fs::path point = dir.Path() / "small";
  // If all 4096 bytes go to the log, 70 records take 4060 of them and the 71st is cut off after
  // 36. The checks below rely only on the size lying between whole records, not on these numbers.
  TmpfsMount mount(point, "size=4k");
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  DirectoryChange into(point);

  ObservingConsole observer(run.log);
  run.stop.SetConsole(observer);
  run.Start();
  std::vector<CountyRecord> written;
  const int status = EndStatus([&] {
    // The limit of 200 records, 11600 bytes, is far more than the mount holds; it only keeps the
    // loop finite if no error comes.
    for (int n = 1; n <= 200; ++n) {
      run.recordBuffer = MakeRecord("COUNTY-" + std::to_string(n));
      run.index.AppendCounty(run.recordBuffer);
      // Reached only when the append returned, so written never holds the record that failed.
      written.push_back(run.recordBuffer);
    }
  });
  ASSERT_EQ(status, error::kDiskFull);
  // The 13 characters are CR, LF, the nine of the message and the start of the text behind it. The
  // rest is not compared, because the failing call sits inside the loop and its line is not
  // captured.
  EXPECT_EQ(observer.output.substr(0, 13), "\r\nDisk full i");
  EXPECT_EQ(observer.logOpenAtReport, false);
  ASSERT_GT(written.size(), 10u);

  const std::string bytes = ReadFileBytes(point / "COU.DAT");
  ASSERT_GE(bytes.size(), written.size() * 58);
  ASSERT_LT(bytes.size(), (written.size() + 1) * 58);
  for (std::size_t i = 0; i < written.size(); ++i) {
    ASSERT_EQ(bytes.substr(i * 58, 58), Bytes(written[i])) << i;
  }

  LogRun next;
  next.Start();
  EXPECT_EQ(next.index.RecordCount(), static_cast<int>(written.size()));
}

TEST_F(LogFileTest, AFailingSyncIsReportedLikeAFailingWrite) {
  struct Case {
    int err;
    int status;
    const char* message;
    bool closedBeforeReport;
  };
  // Both full-disk errors close the log before the report, as a short write does. With EIO the log
  // is still open when the report is written and is closed by the time the run has ended.
  for (const Case c : {Case{EIO, 57, "Device I/O error", false}, Case{ENOSPC, 61, "Disk full", true},
                       Case{EDQUOT, 61, "Disk full", true}}) {
    SCOPED_TRACE(c.message);
    TempDirectory d;
    LogRun r;
    ObservingConsole observer(r.log);
    r.stop.SetConsole(observer);
    r.Start();
    // Set after Start, so the fault falls on the sync of the append.
    r.system.FailCall(CallKind::Fdatasync, 1, c.err);
    r.recordBuffer = MakeRecord("JACKSON-MS");
    const int status = EndStatus([&] { r.index.AppendCounty(r.recordBuffer); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(observer.output, ReportLine(c.message, line));
    EXPECT_EQ(observer.logOpenAtReport, !c.closedBeforeReport);
    EXPECT_FALSE(r.log.IsOpen());
  }
}

TEST_F(LogFileTest, AFailingReadNamesTheCallerOfTheIndexOperation) {
  // Long enough for the start-up to read it in more than one block; the second one fails.
  std::vector<CountyRecord> records(4000, MakeRecord("C-MS"));
  records[1] = MakeRecord("A-MS");
  records[3999] = MakeRecord("B-MS");
  WriteLog(dir.LogPath(), records);
  {
    LogRun r;
    // The first block is read normally and the error comes in the middle of LoadIndex. The report
    // must still name the line that called LoadIndex, not the place of the read.
    r.system.FailCall(CallKind::Pread, 2, EIO);
    r.log.OpenLog();
    const int status = EndStatus([&] { r.index.LoadIndex(); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kDeviceIoError);
    EXPECT_EQ(r.console.output, ReportLine("Device I/O error", line));
    EXPECT_FALSE(r.log.IsOpen());
  }
  {
    LogRun r;
    r.Start();
    // Set after Start, so the index is already loaded. The search fails all the same, because
    // FindCounty reads from the file again.
    r.system.FailEvery(CallKind::Pread, EMEDIUMTYPE);
    const int status = EndStatus([&] { r.index.FindCounty("B-MS", r.recordBuffer); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kDiskMediaError);
    EXPECT_EQ(r.console.output, ReportLine("Disk-media error", line));
  }
}

TEST_F(LogFileTest, ALengthTheSystemCannotReportIsABadRecordNumber) {
  // OpenLog does not ask for the length, so the first Fstat, and with it the fault, belongs to
  // CountRecords.
  run.system.FailCall(CallKind::Fstat, 1, EOVERFLOW);
  run.log.OpenLog();
  const int status = EndStatus([&] { run.log.CountRecords(); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kBadRecordNumber);
  EXPECT_EQ(run.console.output, ReportLine("Bad record number", line));
}

TEST_F(LogFileTest, TheStopClosesAnOpenLogAndOnlyAnOpenOne) {
  run.log.OpenLog();
  EXPECT_EQ(EndStatus([&] { run.stop.FatalError(error::kDeviceFault); }), error::kDeviceFault);
  EXPECT_FALSE(run.log.IsOpen());
  EXPECT_EQ(run.system.CountOf(CallKind::Close), 2);  // the created file, then the log

  LogRun closed;
  closed.log.OpenLog();
  closed.log.CloseLog();
  EXPECT_EQ(EndStatus([&] { closed.stop.EndRun(); }), 0);
  // The log already exists for this second run, so there is no created file to close. The single
  // close is the explicit one, and EndRun adds none.
  EXPECT_EQ(closed.system.CountOf(CallKind::Close), 1);
}

TEST_F(LogFileTest, DestroyingAnOpenLogClosesIt) {
  // Lives outside the inner block, so its list of calls can still be examined after the log is
  // destroyed.
  testing::FaultSystemCalls system;
  {
    LogFile log(system, run.stop);
    log.OpenLog();
  }
  ASSERT_EQ(system.Calls().back().kind, CallKind::Close);
  // The call before the close is the final open, and its result is the descriptor that must be
  // closed.
  EXPECT_EQ(system.Calls().back().fd, system.Calls()[system.Calls().size() - 2].result);
  // Unregistered as well: the stop has nothing left to close.
  EXPECT_EQ(EndStatus([&] { run.stop.EndRun(); }), 0);
}

TEST_F(LogFileTest, ADanglingLinkIsARefusalToOpenAndNoFileIsMadeThroughIt) {
  for (const char* target : {"elsewhere.dat", "missing-directory/COU.DAT"}) {
    SCOPED_TRACE(target);
    TempDirectory d;
    // A plain open follows the link and finds nothing (2), while an exclusive create does not
    // follow it and finds the link itself (17). After one more open fails, OpenLog gives up. The
    // status is the one that EEXIST has on create; ENOENT on open would mean a missing path.
    fs::create_symlink(target, d.LogPath());
    LogRun r;
    const int status = EndStatus([&] { r.log.OpenLog(); }); const unsigned line = __LINE__;
    EXPECT_EQ(status, error::kPathFileAccessError);
    EXPECT_EQ(r.console.output, ReportLine("Path/File access error", line));
    EXPECT_EQ(r.system.Trace(),
              "CurrentDirectory Open(O_RDWR)=E2 Open(O_WRONLY|O_CREAT|O_EXCL)=E17 Open(O_RDWR)=E2");
    EXPECT_TRUE(fs::is_symlink(d.LogPath()));
    EXPECT_FALSE(fs::exists(d.Path() / target));
  }
}

TEST_F(LogFileTest, ALinkToALogIsThatLog) {
  const CountyRecord first = MakeRecord("LEE-MS");
  WriteLog(dir.Path() / "real.dat", {first});
  fs::create_symlink("real.dat", dir.LogPath());
  run.Start();
  EXPECT_EQ(run.index.RecordCount(), 1);
  run.recordBuffer = MakeRecord("HINDS-MS");
  // EndStatus gives -1 when the call returns without ending the run, so this is the check for
  // success.
  ASSERT_EQ(EndStatus([&] { run.index.AppendCounty(run.recordBuffer); }), -1);
  // The append must write through the link to real.dat; replacing COU.DAT with a new file would
  // lose the link.
  EXPECT_TRUE(fs::is_symlink(dir.LogPath()));
  EXPECT_EQ(ReadFileBytes(dir.Path() / "real.dat"), Bytes(first) + Bytes(run.recordBuffer));
}

}  // namespace
}  // namespace countylog::logtest
