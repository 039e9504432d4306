// The commands in bounded memory: import reads inputs of any length in the same few megabytes,
// and under any limit on address space every command either does its work or ends with "out
// of memory", status 1, leaving what it writes as it was.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_run.h"
#include "commands/record_text.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// The sanitizers' runtime takes address space of its own and cannot run under a limit on it,
// and it inflates the resident size: these run on the build without them (make test runs its
// Unsanitized tests there).
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers need address space"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Standard input of the given bytes repeated until total bytes have gone.
std::function<void(int)> Repeated(std::string block, std::size_t total) {
  return [block = std::move(block), total](int fd) {
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      if (!WriteAll(fd, block)) return;
    }
  };
}

// Far more input than memory: 150 MB of records (the log takes its 32,767, the rest are left
// out, counted), and 1 GiB of NUL bytes, which hold no tag at all, as /dev/zero gives them.
// Each runs beside the same input cut to 4 MB: the peak must not grow with the input. (A
// child's peak also counts what it shared with this test at its fork, so the two are compared
// rather than the one read against a fixed figure: the bench gives the figure itself.)
TEST(UnsanitizedMemory, ImportReadsAnyLengthOfInputInTheSameFewMegabytes) {
  SKIP_UNDER_SANITIZERS();
  std::string records;
  std::size_t perBlock = 0;
  for (; records.size() < (1 << 16); ++perBlock) records += "<CALL:4>K5XY <CNTY:8>MS,Adams <MODE:2>CW <EOR>\n";
  const std::size_t recordBlocks = 150'000'000 / records.size();
  const std::size_t fewBlocks = 4'000'000 / records.size();
  const auto added = [&](std::size_t blocks) {
    return "Added 32,767 records from " + Thousands(static_cast<long>(blocks * perBlock)) +
           " ADIF records.\nThe log is full at 32,767 records: " +
           Thousands(static_cast<long>(blocks * perBlock - 32767)) + " records left out.\n";
  };
  const std::string zeros(1 << 16, '\0');
  const struct {
    std::string name;
    std::function<void(int)> feed, few;
    int status;
    std::string out, fewOut;
    std::size_t logBytes;
  } cases[] = {
      {"records", Repeated(records, recordBlocks * records.size()),
       Repeated(records, fewBlocks * records.size()), 1, added(recordBlocks), added(fewBlocks),
       32767u * 58},
      {"NUL bytes", Repeated(zeros, std::size_t{1} << 30), Repeated(zeros, 4u << 20), 0,
       "Added 0 records from 0 ADIF records.\n", "Added 0 records from 0 ADIF records.\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long peaks[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      TempDirectory dir;
      CommandOptions options;
      options.feed = run == 0 ? c.few : c.feed;
      options.addressLimit = 64u << 20;  // far less than the input
      options.timeout = std::chrono::seconds(120);
      const CommandResult r = RunCommandWith(dir.Path(), {"import", "-"}, options);
      EXPECT_EQ(r.status, c.status) << r.err << " signal " << r.signal;
      EXPECT_EQ(r.out, run == 0 ? c.fewOut : c.out);
      EXPECT_EQ(ReadBytes(dir / "COU.DAT").size(), c.logBytes);
      peaks[run] = r.peakResidentKibibytes;
    }
    EXPECT_LT(peaks[1], peaks[0] + 1024) << "the peak grew with the input";
  }
}

// The least address space (KiB) the run needs, found by halving, then each limit from 3 MiB
// below it: the run does its work, or says "out of memory" with status 1 and passes check;
// never an abort. (127: too little even to load the program.) At least one limit runs short.
template <typename Run, typename Check>
void SweepBelowTheLeastNeeded(const Run& runWith, const std::string& command, const Check& check) {
  rlim_t low = 1024;
  rlim_t high = 256 * 1024;
  ASSERT_EQ(runWith(high).status, 0);
  while (high - low > 32) {
    const rlim_t middle = (low + high) / 2;
    (runWith(middle).status == 0 ? high : low) = middle;
  }
  int outOfMemory = 0;
  for (rlim_t limit = high - 3072; limit <= high; limit += 64) {
    SCOPED_TRACE("address space " + std::to_string(limit) + " KiB");
    const CommandResult r = runWith(limit);
    ASSERT_NE(r.status, -1) << "ended by signal " << r.signal;
    if (r.status == 0 || r.status == 127) continue;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "countylog " + command + ": out of memory\n");
    check(r);
    ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit ran short";
}

// Each command under address space limits from the least it needs down by 3 MiB: the run does
// its work, or ends with "out of memory", status 1, its output file or the log as it was; never
// an abort. (127: too little even to load the program.)
TEST(UnsanitizedMemory, EveryCommandEndsWithOutOfMemoryAndItsOutputUntouched) {
  SKIP_UNDER_SANITIZERS();
  std::string log;
  for (int i = 0; i < 3000; ++i) log += Record(i % 2 ? "ADAMS-MS" : "JACKSON-MS", "K5X", "NATCHEZ", 40, "CW");
  std::string adif;
  for (int i = 0; i < 5000; ++i) adif += "<CALL:4>K5XY <CNTY:8>MS,Adams <BAND:3>40m <MODE:2>CW <EOR>\n";
  const std::string before = "the file as it was\n";
  const struct {
    std::string command;
    std::vector<std::string> arguments;
    std::string output;  // the file that must stay as it was; empty: the log
  } cases[] = {
      {"import", {"import", "in.adi"}, ""},
      {"import", {"import", "in.adi"}, "no log"},  // and none is left behind
      {"export", {"export", "-o", "out.adi"}, "out.adi"},
      {"map", {"map", "-o", "out.svg"}, "out.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TempDirectory dir;
    WriteBytes(dir / "in.adi", adif);
    const bool noLog = c.output == "no log";
    const auto runWith = [&](rlim_t kibibytes) {
      if (noLog) {
        std::filesystem::remove(dir / "COU.DAT");
      } else {
        WriteBytes(dir / "COU.DAT", log);
      }
      if (!c.output.empty() && !noLog) WriteBytes(dir / c.output, before);
      CommandOptions options;
      options.addressLimit = kibibytes * 1024;
      return RunCommandWith(dir.Path(), c.arguments, options);
    };
    SweepBelowTheLeastNeeded(runWith, c.command, [&](const CommandResult& r) {
      EXPECT_EQ(r.out, "");
      if (noLog) {
        EXPECT_FALSE(std::filesystem::exists(dir / "COU.DAT")) << "a log was left behind";
      } else if (c.output.empty()) {
        EXPECT_TRUE(ReadBytes(dir / "COU.DAT") == log) << "the log changed";
      } else {
        EXPECT_EQ(ReadBytes(dir / c.output), before);
      }
    });
  }
}

// Some programs count ADIF lengths in characters of UTF-8 text: such a file is read whole, and
// the report says so once.
TEST(Import, LengthsInCharactersAreReadAsSuchAndSaidOnce) {
  TempDirectory dir;
  WriteBytes(dir / "in.adi",
             "<CALL:4>K5XY <CNTY:11>NM,Do\xc3\xb1" "a Ana <EOR>\n"
             "<CALL:4>K5XZ <CNTY:11>NM,Do\xc3\xb1" "a Ana <QTH:10>Espa\xc3\xb1ola <EOR>\n"
             "<CALL:4>W5AA <CNTY:8>MS,Adams <EOR>\n");
  const CommandResult r = RunCommand(dir.Path(), {"import", "in.adi"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added 3 records from 3 ADIF records.\n"
                   "Field lengths that count characters, not bytes, were read as characters.\n");
  const std::string stored = ReadBytes(dir / "COU.DAT");
  ASSERT_EQ(stored.size(), 3u * 58);
  // The whole county and city, not cut ones.
  EXPECT_NE(stored.substr(58, 25).find("ANA-NM"), std::string::npos) << stored;
  EXPECT_NE(stored.substr(58 + 33, 20).find("ola "), std::string::npos) << stored;

  WriteBytes(dir / "bytes.adi", "<CNTY:12>NM,Do\xc3\xb1" "a Ana <EOR>\n");
  const CommandResult bytes = RunCommand(dir.Path(), {"import", "bytes.adi"});
  EXPECT_EQ(bytes.out, "Added 1 record from 1 ADIF record.\n");
}

// Records read before an <EOH> that ends header text were the header: none of them is added.
TEST(Import, RecordsInHeaderTextAreNoRecords) {
  TempDirectory dir;
  WriteBytes(dir / "in.adi", "Exported <CNTY:8>MS,Adams <CALL:10>VE3/K1ABCD <EOR>\n<EOH>\n<CNTY:8>MS,Amite <EOR>\n");
  const CommandResult r = RunCommand(dir.Path(), {"import", "in.adi"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Added 1 record from 1 ADIF record.\n");
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), Record("AMITE-MS", "", "", 0, ""));
}

// What was cut is told once the file is known good: a refused file tells only its refusal.
// Past 64 KiB of such lines they are told as they come, so that they too stay bounded.
TEST(Import, CutFieldsAreToldOnlyOfAFileTakenWhole) {
  TempDirectory dir;
  const std::string cut = "<CALL:10>VE3/K1ABCD <CNTY:8>MS,Adams <EOR>\n";
  WriteBytes(dir / "bad.adi", cut + "<CALL:4>K1AB <CNTY:8>MS,Adams");
  const CommandResult refused = RunCommand(dir.Path(), {"import", "bad.adi"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "countylog import: bad.adi: refused, nothing imported: record 2 at byte "
                         "offset 43: the last record is not ended by <EOR>\n");

  std::string many;
  for (int i = 0; i < 2000; ++i) many += cut;
  WriteBytes(dir / "many.adi", many + "<CALL:4>K1AB <CNTY:8>MS,Adams");
  const CommandResult flowing = RunCommand(dir.Path(), {"import", "many.adi"});
  EXPECT_EQ(flowing.status, 1);
  const std::string note = "countylog import: record 1: CALL cut to 8 characters: VE3/K1ABCD\n";
  EXPECT_TRUE(flowing.err.starts_with(note)) << flowing.err.substr(0, 200);
  EXPECT_TRUE(flowing.err.ends_with("refused, nothing imported: record 2001 at byte offset 86000: "
                                    "the last record is not ended by <EOR>\n"))
      << flowing.err.substr(flowing.err.size() - 200);
  EXPECT_FALSE(std::filesystem::exists(dir / "COU.DAT"));
}

}  // namespace
}  // namespace countylog::testing

namespace countylog::testing {
namespace {

// The counting commands under address space limits from the least they need down by 3 MiB:
// the work done, or "out of memory" and status 1, never another word for it.
TEST(UnsanitizedMemory, TheCountingCommandsSayOutOfMemoryAsSuch) {
  SKIP_UNDER_SANITIZERS();
  std::string log;
  for (int i = 0; i < 3000; ++i) {
    log += Record(i % 3 == 0 ? "JACKSON/HARRISON-MS" : i % 3 == 1 ? "SALEM CITY-VA" : "ADAMZ-MS", "K5X", "", 40, "CW");
  }
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", log);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"progress"}, {"check", "JACKSON-MS"}, {"book", "-o", "-"}}) {
    SCOPED_TRACE(command[0]);
    const auto runWith = [&](rlim_t kibibytes) {
      CommandOptions options;
      options.addressLimit = kibibytes * 1024;
      return RunCommandWith(dir.Path(), command, options);
    };
    SweepBelowTheLeastNeeded(runWith, command[0], [](const CommandResult&) {});
  }
}

}  // namespace
}  // namespace countylog::testing
