/*
 * Checks the sorted in-memory index of a county log against real files: loading, sorting,
 * searching, appending and the limit of 32,767 records. A test writes a log of 58-byte records,
 * starts a run that reads and sorts it, and then looks at the entries, the file's bytes and the
 * recorded system calls. The log must be written before the start, because the index takes its
 * records from the file then. Positions in the index and record numbers both count from 1.
 * Expected orders come from hand-worked cases and from separate step-by-step sorts, since the
 * order of equal keys matters as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "exchange_passes.h"
#include "log_fixture.h"

namespace countylog::logtest {
namespace {

using testing::Call;
using testing::CallKind;

class CountyIndexTest : public ::testing::Test {
 protected:
  // Writes the log with one record per county (callsign = its record number) and starts a run.
  void StartWith(const std::vector<std::string>& counties) {
    std::vector<CountyRecord> records;
    for (std::size_t i = 0; i < counties.size(); ++i) {
      // The callsign ties a record to its place in the file whatever the sort does: counties[0]
      // becomes N1, record 1. Found reads the number back from it.
      records.push_back(MakeRecord(counties[i], "N" + std::to_string(i + 1)));
    }
    WriteLog(dir.LogPath(), records);
    run.Start();
  }
  // The record number that a search found, from the callsign it carries; 0 for no hit.
  int Found(std::string_view text) {
    if (!run.index.FindCounty(text, run.recordBuffer)) return 0;
    // A callsign "N3" padded with blanks is trimmed, loses its N and gives 3. This works only for
    // records whose callsign is one character followed by a number.
    return std::stoi(TrimRight(FieldText(run.recordBuffer.callsign)).substr(1));
  }

  // Declared before the run, so the directory exists when the run is built and goes only after the
  // run is destroyed.
  TempDirectory dir;
  LogRun run;
};

TEST_F(CountyIndexTest, AnEmptyLogReadsAndSortsNothing) {
  run.Start();
  EXPECT_EQ(run.index.RecordCount(), 0);
  // With no records to fetch, loading must not issue a read at all.
  EXPECT_EQ(run.system.CountOf(CallKind::Pread), 0);
  // A recognisable record in the buffer shows that neither miss below writes to it.
  run.recordBuffer = MakeRecord("KEPT");
  EXPECT_FALSE(run.index.FindCounty("", run.recordBuffer));
  EXPECT_FALSE(run.index.FindCounty("KEPT", run.recordBuffer));
  EXPECT_EQ(Bytes(run.recordBuffer), Bytes(MakeRecord("KEPT")));
}

TEST_F(CountyIndexTest, LoadReadsEveryRecordInOrderAndKeysTheFirst20Characters) {
  StartWith({"WASHINGTON-MS", "ADAMS-MS", "A COUNTY OF MORE THAN TWENTY-MS"});
  ASSERT_EQ(run.index.RecordCount(), 3);
  // The three records in one read.
  ASSERT_EQ(run.system.CountOf(CallKind::Pread), 1);
  for (const Call& call : run.system.Calls()) {
    if (call.kind != CallKind::Pread) continue;
    EXPECT_EQ(call.offset, 0);
    // Three records of 58 bytes make one request of 174 bytes from offset 0.
    EXPECT_EQ(call.count, 3u * 58);
  }
  // Record 3 comes first because the blank after its "A" is lower than the D of "ADAMS-MS".
  EXPECT_EQ(run.RecordNumbers(), (std::vector<int>{3, 2, 1}));
  const auto& key = run.index.Entry(1).key;
  EXPECT_EQ(std::string(key.data(), key.size()), "A COUNTY OF MORE THA");
  // The key keeps its padding: 13 characters and 7 blanks make 20.
  EXPECT_EQ(FieldText(run.index.Entry(3).key), "WASHINGTON-MS       ");
}

TEST_F(CountyIndexTest, APartialRecordAtTheEndGetsNoEntryAndIsOverwrittenByTheNextAppend) {
  const CountyRecord first = MakeRecord("ADAMS-MS");
  // The file is 100 bytes long, which is one whole record and 42 bytes that must not count as a
  // second.
  WriteLog(dir.LogPath(), {first}, std::string(42, '#'));
  run.Start();
  ASSERT_EQ(run.index.RecordCount(), 1);

  run.recordBuffer = MakeRecord("JACKSON-MS", "W5ABC");
  run.index.AppendCounty(run.recordBuffer);
  EXPECT_EQ(run.index.RecordCount(), 2);
  // The new record covers bytes 58 to 115, so nothing of the 42 stray bytes is left.
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(first) + Bytes(MakeRecord("JACKSON-MS", "W5ABC")));
  // Searching from the back finds the latest write, the one made by the append.
  const auto write = std::find_if(run.system.Calls().rbegin(), run.system.Calls().rend(),
                                  [](const Call& call) { return call.kind == CallKind::Pwrite; });
  ASSERT_NE(write, run.system.Calls().rend());
  // The offset comes from the record count, 1 * 58, and not from the file's length of 100.
  EXPECT_EQ(write->offset, 58);
}

TEST_F(CountyIndexTest, ABatchIsWrittenInOneWriteAndItsRecordsKeptOrOnlyCounted) {
  StartWith({"WASHINGTON-MS"});
  const std::vector<CountyRecord> batch = {MakeRecord("ADAMS-MS", "N2"), MakeRecord("JACKSON-MS", "N3")};
  std::size_t written = 0;
  // EndStatus gives -1 when the action returns without ending the run.
  ASSERT_EQ(EndStatus([&] { run.index.AppendCounties(batch, written); }), -1);
  EXPECT_EQ(written, 2u);
  // Appended entries stand behind the sorted ones, so the index has to be sorted before a search
  // can rely on it.
  run.index.SortIndex();
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"ADAMS-MS", "JACKSON-MS", "WASHINGTON-MS"}));
  EXPECT_EQ(Found("JACKSON-MS"), 3);

  // Counted: on the file and in the count (and so in the log's limit), with no entry.
  const std::vector<CountyRecord> more = {MakeRecord("HINDS-MS", "N4")};
  ASSERT_EQ(EndStatus([&] {
              run.index.AppendCounties(more, written, SyncMode::Deferred, CountyIndex::Entries::Counted);
            }),
            -1);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(run.index.RecordCount(), 4);
  EXPECT_EQ(ReadFileBytes(dir.LogPath()), Bytes(MakeRecord("WASHINGTON-MS", "N1")) + Bytes(batch[0]) +
                                              Bytes(batch[1]) + Bytes(more[0]));
  // One write for the batch of two and one for the batch of one; the starting log was not written
  // through these system calls.
  EXPECT_EQ(run.system.CountOf(CallKind::Pwrite), 2);
}

// The index the start-up must build: what reading one record at a time, then the exchange
// passes, would give; records past the file's end read as zeros.
std::vector<IndexEntry> IndexOfRecords(const std::vector<CountyRecord>& records, int zeroRecords) {
  std::vector<IndexEntry> entries;
  for (const CountyRecord& record : records) {
    IndexEntry entry;
    // Taken before the push, so the first entry gets number 1. Numbers are 16 bits wide and
    // signed, which allows records up to 32,767.
    entry.recordNumber = static_cast<std::int16_t>(entries.size() + 1);
    std::copy_n(record.county.begin(), kKeyLength, entry.key.begin());
    entries.push_back(entry);
  }
  for (int i = 0; i < zeroRecords; ++i) {
    IndexEntry entry;
    entry.recordNumber = static_cast<std::int16_t>(entries.size() + 1);
    // No key is copied in, so the entry keeps the one a new IndexEntry starts with, standing for a
    // record read as zeros.
    entries.push_back(entry);
  }
  testing::SortByExchangePasses(entries);
  return entries;
}

// Copies the entries in index order. It fits only an index in which each counted record also has
// an entry.
std::vector<IndexEntry> EntriesOf(const CountyIndex& index) {
  std::vector<IndexEntry> entries;
  for (int p = 1; p <= index.RecordCount(); ++p) entries.push_back(index.Entry(p));
  return entries;
}

bool SameEntries(const std::vector<IndexEntry>& a, const std::vector<IndexEntry>& b) {
  // Giving both ends makes lists of different length unequal instead of reading past the shorter
  // one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IndexEntry& x, const IndexEntry& y) {
    return x.recordNumber == y.recordNumber && x.key == y.key;
  });
}

std::vector<CountyRecord> NumberedRecords(int count) {
  std::vector<CountyRecord> records;
  for (int i = 0; i < count; ++i) {
    // 7919 shares no factor with 1000, so 1,000 records in a row get 1,000 different counties in
    // scattered order: C0, C919, C838. Beyond that they repeat, so 4,000 records hold each county
    // four times and the order of equal keys is tested too.
    records.push_back(MakeRecord("C" + std::to_string(i * 7919 % 1000), "N" + std::to_string(i + 1)));
  }
  return records;
}

TEST_F(CountyIndexTest, TheStartUpReadsWholeRecordsInLargeBlocksAndNoFurther) {
  const std::vector<CountyRecord> records = NumberedRecords(4000);
  WriteLog(dir.LogPath(), records, std::string(30, '#'));
  run.Start();
  ASSERT_EQ(run.index.RecordCount(), 4000);
  // Back to back from the start, whole records of at least 32 KiB but the last, the partial
  // record behind them never asked for.
  off_t next = 0;
  int reads = 0;
  for (const Call& call : run.system.Calls()) {
    if (call.kind != CallKind::Pread) continue;
    ++reads;
    EXPECT_EQ(call.offset, next);
    EXPECT_EQ(call.count % 58, 0u);
    next += static_cast<off_t>(call.count);
    // The read that reaches the end, byte 232,000, may be shorter. The others may miss 32,768 by
    // less than one record, as blocks hold whole records.
    if (next < off_t{4000} * 58) {
      EXPECT_GE(call.count, 32768u - 58u);
    }
  }
  EXPECT_EQ(next, off_t{4000} * 58);
  // At 32,710 bytes or more a read, 232,000 bytes take at most eight reads.
  EXPECT_LE(reads, 8);
  EXPECT_TRUE(SameEntries(EntriesOf(run.index), IndexOfRecords(records, 0)));
}

// Reads that hand back at most 1,000 bytes, on a file two records shorter than its length says
// (cut short by another program after the length was taken).
class ShortReadsOfACutFile final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return real_.Open(path, flags, mode); }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    // 1,000 is no multiple of 58: a read from a record's start ends 14 bytes into the 18th record,
    // so the loader has to go on in the middle of a record.
    return real_.Pread(fd, buffer, std::min<std::size_t>(count, 1000), offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    return real_.Pwrite(fd, buffer, count, offset);
  }
  int Fstat(int fd, struct stat* status) override {
    const int result = real_.Fstat(fd, status);
    // Claims two records more than the file holds, so reads for them come back with nothing.
    status->st_size += 2 * 58;
    return result;
  }
  int Fdatasync(int fd) override { return real_.Fdatasync(fd); }
  int Close(int fd) override { return real_.Close(fd); }
  int LockFile(int fd) override { return real_.LockFile(fd); }
  int UnlockFile(int fd) override { return real_.UnlockFile(fd); }
  void Sleep(int milliseconds) override { real_.Sleep(milliseconds); }
  bool CurrentDirectory(std::string& path) override { return real_.CurrentDirectory(path); }

 private:
  PosixSystemCalls real_;
};

TEST_F(CountyIndexTest, ShortReadsAndAFileCutShortGiveWhatRecordByRecordReadsWould) {
  const std::vector<CountyRecord> records = NumberedRecords(3000);
  WriteLog(dir.LogPath(), records);
  // The fixture's run has its own system calls, so the log and index are built here by hand, in
  // the order in which they refer to one another.
  ShortReadsOfACutFile system;
  testing::RecordingStopConsole console;
  Stop stop(console);
  LogFile log(system, stop);
  CountyIndex index(log, stop);
  ASSERT_EQ(EndStatus([&] {
              log.OpenLog();
              index.LoadIndex();
            }),
            -1)
      << console.output;
  // The count follows the claimed length, 3,000 + 2, even though the last two records are not
  // there.
  ASSERT_EQ(index.RecordCount(), 3002);
  EXPECT_TRUE(SameEntries(EntriesOf(index), IndexOfRecords(records, 2)));
}

TEST_F(CountyIndexTest, AppendsStandUnsortedUntilTheNextSort) {
  StartWith({"HINDS-MS", "LEE-MS"});
  for (const char* county : {"ADAMS-MS", "ZAVALA-TX", "BOLIVAR-MS"}) {
    run.recordBuffer = MakeRecord(county);
    run.index.AppendCounty(run.recordBuffer);
  }
  EXPECT_EQ(run.index.RecordCount(), 5);
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"HINDS-MS", "LEE-MS", "ADAMS-MS", "ZAVALA-TX",
                                                  "BOLIVAR-MS"}));
  // Before the sort, the new entries simply follow in the order they were appended.
  EXPECT_EQ(run.RecordNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
  run.index.SortIndex();
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"ADAMS-MS", "BOLIVAR-MS", "HINDS-MS", "LEE-MS",
                                                  "ZAVALA-TX"}));
  EXPECT_EQ(run.RecordNumbers(), (std::vector<int>{3, 5, 1, 2, 4}));
  EXPECT_EQ(fs::file_size(dir.LogPath()), 5u * 58);

  // A new start finds them in the file.
  LogRun next;
  next.Start();
  // The second run sorts from file order and the first sorted appended entries; both must arrive
  // at the same index.
  EXPECT_EQ(next.Keys(), run.Keys());
  EXPECT_EQ(next.RecordNumbers(), run.RecordNumbers());
}

TEST_F(CountyIndexTest, SearchFindsExactTrimmedKeys) {
  // Record 4 is all blanks and trims to an empty key. In record 5 the 20th character is a blank,
  // so its trimmed key has 19 characters. Record 6 is cut in the middle of its name.
  StartWith({"ABC-MS", "ABC", "JACKSON-MS", "                         ",
             "ABCDEFGHIJKLMNOPQRS TUVWXYZ", "LONGCOUNTYNAMEOFMORETHANTWENTY-MS", "\x82TAMPES-FR"});
  struct Case {
    const char* text;
    int record;  // 0: not found
  };
  const Case cases[] = {
      {"ABC", 2},
      {"ABC-MS", 1},
      {"JACKSON-MS", 3},
      {"jackson-ms", 0},  // case counts
      {"JACKSON-M", 0},
      {"JACKSON-MS ", 0},  // the text is not trimmed
      {" JACKSON-MS", 0},
      {"", 4},  // the county of blanks only
      {"ABCDEFGHIJKLMNOPQRS", 5},  // its first 20 less the blank at their end
      {"ABCDEFGHIJKLMNOPQRS ", 0},
      {"ABCDEFGHIJKLMNOPQRS TUVWXYZ", 0},
      {"LONGCOUNTYNAMEOFMORE", 6},
      {"LONGCOUNTYNAMEOFMORETHANTWENTY-MS", 0},
      {"\x82TAMPES-FR", 7},  // bytes above 127 compare unsigned
      {"ZZZ", 0},
  };
  for (const Case c : cases) {
    EXPECT_EQ(Found(c.text), c.record) << '"' << c.text << '"';
  }
}

TEST_F(CountyIndexTest, AnEmptyTextFindsNothingWithoutABlankCounty) {
  StartWith({"ADAMS-MS", "HINDS-MS"});
  EXPECT_EQ(Found(""), 0);
}

TEST_F(CountyIndexTest, AMissLeavesTheBufferAndTheFileAlone) {
  StartWith({"ADAMS-MS", "HINDS-MS", "LEE-MS"});
  // Taken after the start, so the reads that loaded the index are left out of the comparison.
  const int reads = run.system.CountOf(CallKind::Pread);
  run.recordBuffer = MakeRecord("TYPED", "K1ABC", "SOMEWHERE", 20, "FT8");
  EXPECT_FALSE(run.index.FindCounty("BOLIVAR-MS", run.recordBuffer));
  EXPECT_EQ(Bytes(run.recordBuffer), Bytes(MakeRecord("TYPED", "K1ABC", "SOMEWHERE", 20, "FT8")));
  EXPECT_EQ(run.system.CountOf(CallKind::Pread), reads);
  // A hit reads exactly one record.
  EXPECT_TRUE(run.index.FindCounty("LEE-MS", run.recordBuffer));
  EXPECT_EQ(run.system.CountOf(CallKind::Pread), reads + 1);
  // LEE-MS is record 3, which begins at 2 * 58 = 116.
  EXPECT_EQ(run.system.Calls().back().offset, 116);
}

TEST_F(CountyIndexTest, ASingleEntryIsProbedOnce) {
  StartWith({"ADAMS-MS"});
  EXPECT_EQ(Found("ADAMS-MS"), 1);
  // "ADAMS" sorts below the only key and "ZZ" above it, so the search must end properly on both
  // sides.
  EXPECT_EQ(Found("ADAMS"), 0);
  EXPECT_EQ(Found("ZZ"), 0);
}

TEST_F(CountyIndexTest, OfThreeEqualKeysTheOneAtPosition2IsFoundEveryTime) {
  StartWith({"ADAMS-MS", "ADAMS-MS", "ADAMS-MS"});
  // The middle of positions 1 to 3 is 2 and already matches. Equal keys are not exchanged, so
  // record 2 is still there.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Found("ADAMS-MS"), 2);
}

TEST_F(CountyIndexTest, CountiesSharingTheirFirst20CharactersShareOneKey) {
  StartWith({"ABCDEFGHIJKLMNOPQRST-ONE", "ABCDEFGHIJKLMNOPQRST-TWO"});
  // Equal keys are never exchanged: record 1 stays at position 1, the only probe.
  EXPECT_EQ(run.RecordNumbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Found("ABCDEFGHIJKLMNOPQRST"), 1);
  EXPECT_EQ(Found("ABCDEFGHIJKLMNOPQRST-TWO"), 0);
}

TEST_F(CountyIndexTest, TheSortLeavesEqualKeysInTheOrderItsExchangesMake) {
  // Worked by hand. Gap 2 (limit 3): pass 1 exchanges at 3 -> 1B 2A 5A 4A 3B;
  // pass 2 (limit 3) exchanges at 1 -> 5A 2A 1B 4A 3B; pass 3 (limit 1) exchanges nothing.
  // Gap 1 (limit 4): pass 1 exchanges at 3 -> 5A 2A 4A 1B 3B; pass 2 (limit 3) nothing.
  StartWith({"B", "A", "B", "A", "A"});
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"A", "A", "A", "B", "B"}));
  EXPECT_EQ(run.RecordNumbers(), (std::vector<int>{5, 2, 4, 1, 3}));
  // The first probe, position 3, is an A: record 4; B is found at position 4: record 1.
  EXPECT_EQ(Found("A"), 4);
  // After the A at position 3 the search goes on in 4 to 5, whose middle, rounded down, is 4.
  EXPECT_EQ(Found("B"), 1);
}

TEST_F(CountyIndexTest, TheSortOrdersPaddedKeysByUnsignedBytes) {
  StartWith({"ABC-MS", "abc", "ABC", "\xE9TE", "AB", "ABC\x01", "ZZ"});
  // Padding takes part in the order: "ABC" followed by a blank (32) comes after "ABC" and byte 1,
  // but before "ABC-" (45). Byte 0xE9 comes last only because bytes compare unsigned.
  EXPECT_EQ(run.Keys(),
            (std::vector<std::string>{"AB", "ABC\x01", "ABC", "ABC-MS", "ZZ", "abc", "\xE9TE"}));
}

// The sort as written out step by step, on (record number, key) pairs, for comparison.
std::vector<int> ReferenceOrder(const std::vector<CountyRecord>& records) {
  std::vector<std::pair<int, std::string>> e;
  for (std::size_t i = 0; i < records.size(); ++i) {
    e.emplace_back(static_cast<int>(i + 1), FieldText(records[i].county).substr(0, 20));
  }
  const int n = static_cast<int>(e.size());
  // The gap halves, rounding down, until it reaches 0: seven entries are sorted with gaps 3 and 1.
  // A single entry starts at gap 0 and needs no pass.
  for (int gap = n / 2; gap > 0; gap /= 2) {
    int limit = n - gap;
    int last = 0;
    do {
      last = 0;
      for (int p = 1; p <= limit; ++p) {
        // Only a strictly greater key is exchanged. Exchanging equal keys as well would change
        // their final order and could keep the passes from ending.
        if (CompareText(e[p - 1].second, e[p + gap - 1].second) == Order::Greater) {
          std::swap(e[p - 1], e[p + gap - 1]);
          last = p;
        }
      }
      // Pairs after the last exchange were found in order, so the next pass stops there. A pass
      // without an exchange leaves 0 and ends this gap.
      limit = last;
    } while (last != 0);
  }
  std::vector<int> order;
  for (const auto& entry : e) order.push_back(entry.first);
  return order;
}

TEST_F(CountyIndexTest, RandomLogsAreSortedAndEveryCountyIsFound) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 random(20240229);
  for (const int size : {2, 3, 7, 64, 257, 1000}) {
    SCOPED_TRACE(size);
    TempDirectory d;
    std::vector<std::string> counties;
    std::vector<CountyRecord> records;
    std::uniform_int_distribution<int> letter('A', 'E');
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < size; ++i) {
      // Few letters and some repeats, so that equal keys and shared prefixes are common.
      std::string county = i > 0 && random() % 4 == 0 ? counties[random() % counties.size()] : "";
      // A repeated county may itself be empty; it is then replaced by a newly drawn one, which can
      // also have length 0.
      if (county.empty()) {
        const int n = length(random);
        for (int k = 0; k < n; ++k) county += random() % 7 == 0 ? ' ' : static_cast<char>(letter(random));
      }
      counties.push_back(county);
      records.push_back(MakeRecord(county, "N" + std::to_string(i + 1)));
    }
    WriteLog(d.LogPath(), records);
    LogRun r;
    r.Start();
    ASSERT_EQ(r.index.RecordCount(), size);

    std::vector<std::string> keys;
    std::vector<int> numbers;
    for (int p = 1; p <= size; ++p) {
      const IndexEntry& entry = r.index.Entry(p);
      keys.push_back(FieldText(entry.key));
      numbers.push_back(entry.recordNumber);
      // Every entry keeps the key of its own record.
      EXPECT_EQ(keys.back(), FieldText(records[entry.recordNumber - 1].county).substr(0, 20));
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Sorted keys alone would accept equal keys in another order; this asks for the very same
    // order of record numbers.
    EXPECT_EQ(numbers, ReferenceOrder(records));
    std::sort(numbers.begin(), numbers.end());
    // Once sorted, the numbers must run from 1 to size, which shows that no record was dropped or
    // entered twice.
    for (int n = 1; n <= size; ++n) ASSERT_EQ(numbers[n - 1], n);

    for (const std::string& county : counties) {
      // Passing the county through MakeRecord pads or cuts it as in the file, so the search text
      // is the trimmed 20-character key.
      const std::string text = TrimRight(FieldText(MakeRecord(county).county).substr(0, 20));
      ASSERT_TRUE(r.index.FindCounty(text, r.recordBuffer)) << '"' << text << '"';
      // Several records may share this key and any of them may be the hit, so the key is compared
      // and not the record number.
      EXPECT_EQ(TrimRight(FieldText(r.recordBuffer.county).substr(0, 20)), text);
    }
  }
}

TEST_F(CountyIndexTest, ALogOfMoreThan32767RecordsEndsTheStartWithOverflow) {
  WriteFileBytes(dir.LogPath(), "");
  // Growing an empty file fills it with zeros, which gives 32,768 records without writing them.
  fs::resize_file(dir.LogPath(), 32768u * 58);
  run.log.OpenLog();
  // The report names the line of the failing call, so __LINE__ has to stay on the same line as
  // that call.
  const int status = EndStatus([&] { run.index.LoadIndex(); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kOverflow);
  EXPECT_EQ(run.console.output, ReportLine("Overflow", line));
  // The length alone decides: the run ends before anything is read or written.
  EXPECT_EQ(run.system.CountOf(CallKind::Pread) + run.system.CountOf(CallKind::Pwrite), 0);
  EXPECT_EQ(fs::file_size(dir.LogPath()), 32768u * 58);
  EXPECT_FALSE(run.log.IsOpen());
}

TEST_F(CountyIndexTest, AFullLogLoadsButTakesNoFurtherRecord) {
  // 32,767 records and the start of one more: all zeros, read back as equal keys.
  WriteFileBytes(dir.LogPath(), "");
  fs::resize_file(dir.LogPath(), 32767u * 58 + 30);
  run.Start();
  // 1,900,516 bytes divided by 58 give 32,767 whole records and 30 bytes over, the highest count a
  // record number can hold.
  ASSERT_EQ(run.index.RecordCount(), 32767);
  EXPECT_TRUE(run.index.Full());
  // With all keys equal the sort exchanges nothing, so the last position still holds the last
  // record.
  EXPECT_EQ(run.index.Entry(32767).recordNumber, 32767);
  run.recordBuffer = MakeRecord("BEFORE");
  EXPECT_TRUE(run.index.FindCounty(std::string(20, '\0'), run.recordBuffer));
  EXPECT_EQ(Bytes(run.recordBuffer), std::string(58, '\0'));

  run.recordBuffer = MakeRecord("ONE-TOO-MANY");
  const int writes = run.system.CountOf(CallKind::Pwrite);
  const int status = EndStatus([&] { run.index.AppendCounty(run.recordBuffer); }); const unsigned line = __LINE__;
  EXPECT_EQ(status, error::kOverflow);
  EXPECT_EQ(run.console.output, ReportLine("Overflow", line));
  // The limit is checked before the write, so the file keeps its length, including the 30 bytes of
  // the partial record.
  EXPECT_EQ(run.system.CountOf(CallKind::Pwrite), writes);
  EXPECT_EQ(fs::file_size(dir.LogPath()), 32767u * 58 + 30);
  EXPECT_EQ(run.index.RecordCount(), 32767);
}

}  // namespace
}  // namespace countylog::logtest
