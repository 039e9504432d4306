// An import while the interactive program adds records to the same log on a terminal: every
// record of both is in the log, whole and once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "command_run.h"
#include "expected_screens.h"
#include "log/county_index.h"
#include "log/log_file.h"
#include "log_bytes.h"
#include "program_fixture.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

TEST(ImportShared, AnImportBesideTheInteractiveProgramLosesNoRecord) {
  TempDirectory dir;
  std::string file;
  std::map<std::string, int> expected;  // record bytes -> times
  std::string imported;
  for (int i = 0; i < 1000; ++i) {
    const std::string call = "I" + std::to_string(i);
    file += "<CALL:" + std::to_string(call.size()) + ">" + call + " <CNTY:8>TX,Clay <BAND:3>20m <MODE:2>CW <EOR>\n";
    imported += Record("CLAY-TX", call, "", 20, "CW");
    ++expected[Record("CLAY-TX", call, "", 20, "CW")];
  }
  WriteBytes(dir / "in.adi", file);

  PtyOptions options;
  options.directory = dir.Path();
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText(16, 22, " Select a key...")) << p.Dump();
  p.Send("a");

  std::atomic<bool> importDone{false};
  CommandResult result;
  std::thread importer;
  std::string typed;
  int added = 0;
  // Records typed one by one, the import started after the first; typing goes on past its end.
  while (added < 5 || !importDone) {
    ASSERT_LT(added, 2000) << "the import did not end";
    ASSERT_TRUE(p.WaitForText(kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text)) << p.Dump();
    const std::string county = "T" + std::to_string(added) + "-MS";
    p.Send(county + "\rK5A\rNATCHEZ\r40\rSSB\r");
    // This record's question: its county and the question on the screen together.
    ASSERT_TRUE(p.WaitUntil([&] {
      return PromptShown(p, kCountyPrompt, county) && PromptShown(p, kQuestionPrompt);
    })) << p.Dump();
    typed += Record(county, "K5A", "NATCHEZ", 40, "SSB");
    ++expected[Record(county, "K5A", "NATCHEZ", 40, "SSB")];
    if (++added == 1) {
      importer = std::thread([&] {
        result = RunCommand(dir.Path(), {"import", "in.adi"});
        importDone = true;
      });
    }
    p.Send("y");
  }
  importer.join();
  p.Send("\x1b");  // Esc clears the County prompt; then back to the menu and quit
  ASSERT_TRUE(p.WaitForText(kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text)) << p.Dump();
  p.Signal(SIGTERM);
  p.WaitExit();

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Added 1,000 records from 1,000 ADIF records.\n");
  const std::string log = ReadBytes(dir / "COU.DAT");
  ASSERT_EQ(log.size() % 58, 0u);
  std::map<std::string, int> found;
  std::string importedOrder, typedOrder;
  for (std::size_t at = 0; at < log.size(); at += 58) {
    const std::string record = log.substr(at, 58);
    ++found[record];
    (record.starts_with("CLAY-TX") ? importedOrder : typedOrder) += record;
  }
  EXPECT_EQ(found, expected);
  // Each writer's records keep their own order.
  EXPECT_TRUE(importedOrder == imported);
  EXPECT_TRUE(typedOrder == typed);
}

using Clock = std::chrono::steady_clock;

// The real calls, with how long the longest wait for the lock took.
class TimedLocks final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return real_.Open(path, flags, mode); }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    return real_.Pread(fd, buffer, count, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    return real_.Pwrite(fd, buffer, count, offset);
  }
  int Fstat(int fd, struct stat* status) override { return real_.Fstat(fd, status); }
  int Fdatasync(int fd) override { return real_.Fdatasync(fd); }
  int Close(int fd) override { return real_.Close(fd); }
  int UnlockFile(int fd) override { return real_.UnlockFile(fd); }
  void Sleep(int milliseconds) override { real_.Sleep(milliseconds); }
  bool CurrentDirectory(std::string& path) override { return real_.CurrentDirectory(path); }
  int LockFile(int fd) override {
    const Clock::time_point now = Clock::now();
    if (!waitingSince_) waitingSince_ = now;
    const int result = real_.LockFile(fd);
    if (result < 0) {
      ++refused;
    } else {
      longest = std::max(longest, Clock::now() - *waitingSince_);
      waitingSince_.reset();
    }
    return result;
  }

  Clock::duration longest{};
  int refused = 0;  // tries that found the lock held

 private:
  PosixSystemCalls real_;
  std::optional<Clock::time_point> waitingSince_;
};

// A run adding records one by one, as the Add screen does, beside an import of 30,000 records
// fed slowly through a pipe: the import holds the lock only for its writes, a batch at a time,
// so no append waits more than a few tens of milliseconds, and no record of either is lost.
TEST(ImportShared, AnAppendBesideAnImportWaitsAtMostAFewTensOfMilliseconds) {
  ScratchDirectory dir;
  std::string file;
  for (int i = 0; i < 30000; ++i) {
    const std::string call = "I" + std::to_string(i);
    file += "<CALL:" + std::to_string(call.size()) + ">" + call + " <CNTY:8>TX,Clay <BAND:3>20m <MODE:2>CW <EOR>\n";
  }
  TimedLocks system;
  SilentStopConsole console;
  Stop stop(console);
  LogFile log(system, stop);
  CountyIndex index(log, stop);
  log.OpenLog();
  index.LoadIndex();

  std::atomic<bool> importDone{false};
  CommandResult result;
  std::thread importer([&] {
    CommandOptions options;
    // In twenty pieces over some 200 ms: reading the file is no time to hold the lock.
    options.feed = [&file](int fd) {
      const std::size_t piece = file.size() / 20 + 1;
      for (std::size_t at = 0; at < file.size(); at += piece) {
        const std::string_view bytes = std::string_view(file).substr(at, piece);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    result = RunCommandWith(dir.Path(), {"import", "-"}, options);
    importDone = true;
  });
  int added = 0;
  try {
    while (!importDone && added < 2700) {
      // Synced once at the end: the appends come every fraction of a millisecond, so that
      // some of them meet the import's writes.
      index.AppendCounty(MakeRecord("T" + std::to_string(added) + "-MS", "K5A", "NATCHEZ", 40, "SSB"),
                         SyncMode::Deferred);
      ++added;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } catch (const RunEnded& end) {
    ADD_FAILURE() << "an append ended with status " << end.status;
  }
  importer.join();
  log.SyncLog();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_LT(system.longest, std::chrono::milliseconds(50))
      << std::chrono::duration_cast<std::chrono::milliseconds>(system.longest).count() << " ms, "
      << system.refused << " tries found the lock held";
  const std::string bytes = ReadBytes(dir.LogPath());
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(30000 + added) * 58);
  int imported = 0;
  for (std::size_t at = 0; at + 58 <= bytes.size(); at += 58) imported += bytes.compare(at, 7, "CLAY-TX") == 0;
  EXPECT_EQ(imported, 30000);
}

}  // namespace
}  // namespace countylog::testing
