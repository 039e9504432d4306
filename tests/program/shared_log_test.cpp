// Several runs of the built program on one COU.DAT: every record of every run lands in the log
// whole and once, each run finds the others' records after its next sort or at its next look-up,
// and a run killed in the middle of an append leaves a log the next run goes on with.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A directory that several runs share.
class SharedDirectory {
 public:
  SharedDirectory() {
    std::string pattern = (fs::temp_directory_path() / "countylog-shared-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~SharedDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  fs::path LogPath() const { return path_ / "COU.DAT"; }
  std::string Log() const {
    std::string bytes;
    const int fd = ::open(LogPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
  }

 private:
  fs::path path_;
};

struct Contact {
  std::string county;
  std::string callsign;
  std::string city;
  int band;
  std::string mode;

  std::string Bytes() const { return Record(county, callsign, city, band, mode); }
  std::string Keys() const {
    return county + "\r" + callsign + "\r" + city + "\r" + std::to_string(band) + "\r" + mode + "\r";
  }
};

Contact MakeContact(const std::string& county, const std::string& callsign) {
  return Contact{county, callsign, "CITY OF " + county, 40, "SSB"};
}

// The Add screen: waits for the County prompt, types one record, waits for the question.
::testing::AssertionResult AddAndAsk(PtyProgram& p, const Contact& contact) {
  if (!p.WaitForText(kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text)) {
    return ::testing::AssertionFailure() << "no Add screen\n" << p.Dump();
  }
  p.Send(contact.Keys());
  // The typed county and the question together: this record's question, not the last one's.
  if (!p.WaitUntil([&] {
        return PromptShown(p, kCountyPrompt, contact.county) && PromptShown(p, kQuestionPrompt);
      })) {
    return ::testing::AssertionFailure() << "no question after " << contact.county << "\n" << p.Dump();
  }
  return ::testing::AssertionSuccess();
}

bool WaitMenu(PtyProgram& p) { return p.WaitForText(16, 22, kSelectKey); }

bool ScreenHas(const PtyProgram& p, const std::string& text) {
  for (int row = 1; row <= p.Rows(); ++row) {
    if (p.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// From the menu: searches for each county and checks the callsign shown, then back to the menu.
::testing::AssertionResult SearchFinds(PtyProgram& p, const std::vector<Contact>& contacts) {
  p.Send("s");
  if (!p.WaitForText(kSearch.row, kSearch.column, kSearchPrompt)) {
    return ::testing::AssertionFailure() << "no search prompt\n" << p.Dump();
  }
  for (const Contact& contact : contacts) {
    p.Send(contact.county + "\r");
    if (!p.WaitUntil([&] { return ScreenHas(p, "Callsign     ==> " + contact.callsign); }, 5s)) {
      return ::testing::AssertionFailure() << contact.county << " not found\n" << p.Dump();
    }
  }
  p.Send("q\r");
  if (!WaitMenu(p)) return ::testing::AssertionFailure() << "no menu after the search\n" << p.Dump();
  return ::testing::AssertionSuccess();
}

TEST(SharedLog, TwoRunsOnTerminalsKeepEveryRecordOnceAndFindEachOthers) {
  SharedDirectory shared;
  PtyOptions options;
  options.directory = shared.Path();
  PtyProgram first(options);
  ASSERT_TRUE(WaitMenu(first)) << first.Dump();
  PtyProgram second(options);
  ASSERT_TRUE(WaitMenu(second)) << second.Dump();
  const Contact a = MakeContact("ADAMS-MS", "K1A"), b = MakeContact("BACA-CO", "K2B"),
                c = MakeContact("CLAY-TX", "K3C"), d = MakeContact("DADE-FL", "K4D"),
                e = MakeContact("ELKO-NV", "K5E");

  // The first run adds A and sits at "Add another" while the second adds B and D.
  first.Send("a");
  ASSERT_TRUE(AddAndAsk(first, a));
  second.Send("a");
  ASSERT_TRUE(AddAndAsk(second, b));
  second.Send("y");
  ASSERT_TRUE(AddAndAsk(second, d));
  second.Send("n");
  ASSERT_TRUE(WaitMenu(second)) << second.Dump();
  ASSERT_TRUE(SearchFinds(second, {a, b, d}));

  // The first run goes on: C follows D, and its sort brings in B and D.
  first.Send("y");
  ASSERT_TRUE(AddAndAsk(first, c));
  first.Send("n");
  ASSERT_TRUE(WaitMenu(first)) << first.Dump();
  ASSERT_TRUE(SearchFinds(first, {b, d, a, c}));

  // And the second run sees C after its next append.
  second.Send("a");
  ASSERT_TRUE(AddAndAsk(second, e));
  second.Send("n");
  ASSERT_TRUE(WaitMenu(second)) << second.Dump();
  ASSERT_TRUE(SearchFinds(second, {c, e}));

  first.Send("q");
  second.Send("q");
  EXPECT_EQ(first.WaitExit().status, 0);
  EXPECT_EQ(second.WaitExit().status, 0);
  EXPECT_EQ(shared.Log(), a.Bytes() + b.Bytes() + d.Bytes() + c.Bytes() + e.Bytes());
}

// Another run adds the contacts in one visit to Add Counties, without a terminal, and ends.
::testing::AssertionResult AddedElsewhere(const SharedDirectory& shared, const std::vector<Contact>& contacts) {
  std::string keys = "a";
  for (std::size_t i = 0; i < contacts.size(); ++i) keys += contacts[i].Keys() + (i + 1 < contacts.size() ? "y" : "n");
  const PlainRun run = RunWithoutTerminal(shared.Path(), keys + "q");
  if (run.status != 0) return ::testing::AssertionFailure() << "the other run ended with " << run.status << run.output;
  return ::testing::AssertionSuccess();
}

// At the Search prompt: a county typed, its record shown (the callsign on row 11 once the display
// has scrolled), and the prompt waiting again.
::testing::AssertionResult LookUpShows(PtyProgram& p, const Contact& county, const std::string& callsign) {
  p.Send(county.county + "\r");
  const std::string shown = "County/State ==> " + Padded(county.county, 25);
  const std::string call = "Callsign     ==> " + Padded(callsign, 8);
  if (!p.WaitUntil([&] { return p.Text(10, 25, 42) == shown && p.Text(11, 25, 25) == call; }) ||
      !p.WaitForKeyWait()) {
    return ::testing::AssertionFailure() << county.county << " did not show " << callsign << "\n" << p.Dump();
  }
  return ::testing::AssertionSuccess();
}

// The log's change time and modification time, to the nanosecond.
std::pair<timespec, timespec> FileTimes(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {status.st_ctim, status.st_mtim};
}
bool SameTimes(const std::pair<timespec, timespec>& a, const std::pair<timespec, timespec>& b) {
  return a.first.tv_sec == b.first.tv_sec && a.first.tv_nsec == b.first.tv_nsec &&
         a.second.tv_sec == b.second.tv_sec && a.second.tv_nsec == b.second.tv_nsec;
}

// Whether this process can take the log's lock now (and gives it back at once).
bool CanLock(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  ::close(fd);
  return locked;
}

TEST(SharedLog, ARunAtTheSearchPromptFindsWhatAnotherRunAddsInTheExactOrderAndWritesNothing) {
  SharedDirectory shared;
  PtyOptions options;
  options.directory = shared.Path();
  PtyProgram searcher(options);
  ASSERT_TRUE(WaitMenu(searcher)) << searcher.Dump();
  const Contact lee1 = MakeContact("LEE-MS", "K1"), baca = MakeContact("BACA-CO", "K2"),
                lee3 = MakeContact("LEE-MS", "K3"), adams = MakeContact("ADAMS-MS", "K4"),
                lee5 = MakeContact("LEE-MS", "K5");
  searcher.Send("a");
  ASSERT_TRUE(AddAndAsk(searcher, lee1));
  searcher.Send("y");
  ASSERT_TRUE(AddAndAsk(searcher, baca));
  searcher.Send("n");
  ASSERT_TRUE(WaitMenu(searcher)) << searcher.Dump();
  searcher.Send("s");
  ASSERT_TRUE(AwaitInput(searcher, kSearch));

  // Entered Search with its own two; the other run adds three in one visit.
  ASSERT_TRUE(AddedElsewhere(shared, {lee3, adams, lee5}));
  const std::string log = shared.Log();
  ASSERT_EQ(log, lee1.Bytes() + baca.Bytes() + lee3.Bytes() + adams.Bytes() + lee5.Bytes());
  const auto times = FileTimes(shared.LogPath());

  EXPECT_TRUE(LookUpShows(searcher, adams, "K4"));
  // One run that typed LEE K1 and BACA, left Add Counties, then typed LEE K3, ADAMS, LEE K5 and
  // left again holds, after the exchange passes, ADAMS BACA LEE-K3 LEE-K1 LEE-K5: the first probe,
  // place 3, finds K3. Sorting the five afresh in record order, or stably, would give K1.
  EXPECT_TRUE(LookUpShows(searcher, lee1, "K3"));
  EXPECT_TRUE(LookUpShows(searcher, baca, "K2"));

  // Sitting at the prompt it holds no lock, and its look-ups wrote nothing.
  EXPECT_TRUE(CanLock(shared.LogPath()));
  searcher.Send("q\rq");
  const PtyExit exit = searcher.WaitExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(shared.Log(), log);
  EXPECT_TRUE(SameTimes(FileTimes(shared.LogPath()), times));
}

TEST(SharedLog, ARunAtTheMenuFindsOnEnteringSearchWhatAnotherRunAddedMeanwhile) {
  SharedDirectory shared;
  PtyOptions options;
  options.directory = shared.Path();
  PtyProgram searcher(options);
  ASSERT_TRUE(AwaitMenu(searcher));
  // Started on an empty log: the other run's record makes Search possible.
  const Contact adams = MakeContact("ADAMS-MS", "K4"), lee = MakeContact("LEE-MS", "K1"),
                hinds = MakeContact("HINDS-MS", "K6");
  ASSERT_TRUE(AddedElsewhere(shared, {adams}));
  searcher.Send("s");
  ASSERT_TRUE(AwaitInput(searcher, kSearch)) << "no Search screen";
  EXPECT_TRUE(LookUpShows(searcher, adams, "K4"));
  searcher.Send("q\r");
  ASSERT_TRUE(AwaitMenu(searcher));

  // Its own record, then another run's while it is at the menu.
  searcher.Send("a");
  ASSERT_TRUE(AddAndAsk(searcher, lee));
  searcher.Send("n");
  ASSERT_TRUE(AwaitMenu(searcher));
  ASSERT_TRUE(AddedElsewhere(shared, {hinds}));
  searcher.Send("s");
  ASSERT_TRUE(AwaitInput(searcher, kSearch));
  EXPECT_TRUE(LookUpShows(searcher, hinds, "K6"));
  EXPECT_TRUE(LookUpShows(searcher, lee, "K1"));
  EXPECT_TRUE(LookUpShows(searcher, adams, "K4"));
  searcher.Send("q\rq");
  EXPECT_EQ(searcher.WaitExit().status, 0);
  EXPECT_EQ(shared.Log(), adams.Bytes() + lee.Bytes() + hinds.Bytes());
}

TEST(SharedLog, ALogCutShortUnderASearchingRunEndsItAndIsLeftAsItIs) {
  SharedDirectory shared;
  const Contact adams = MakeContact("ADAMS-MS", "K4"), lee = MakeContact("LEE-MS", "K1");
  {
    std::ofstream out(shared.LogPath(), std::ios::binary);
    out << adams.Bytes() << lee.Bytes();
  }
  PtyOptions options;
  options.directory = shared.Path();
  PtyProgram searcher(options);
  ASSERT_TRUE(AwaitMenu(searcher));
  searcher.Send("s");
  ASSERT_TRUE(AwaitInput(searcher, kSearch));
  fs::resize_file(shared.LogPath(), 58 + 30);
  const std::string cut = shared.Log();
  searcher.Send(adams.county + "\r");
  ASSERT_TRUE(AwaitBreakWait(searcher, 13)) << searcher.Dump();
  EXPECT_TRUE(searcher.Text(11, 1, 80).starts_with("Device I/O error in module LOG-B    at address "))
      << searcher.Dump();
  searcher.Send(" ");
  const PtyExit exit = searcher.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 57);
  EXPECT_EQ(shared.Log(), cut);
}

// One run's script: `count` records, each told apart by its run and number, then quit.
std::vector<Contact> RunContacts(int run, int count) {
  std::vector<Contact> contacts;
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(run) + "-" + std::to_string(i);
    contacts.push_back(Contact{"COUNTY-" + id, "R" + id, "TOWN " + id, 1 + i % 200, "CW"});
  }
  return contacts;
}

std::string Script(const std::vector<Contact>& contacts) {
  std::string keys = "a";
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    keys += contacts[i].Keys();
    keys += i + 1 < contacts.size() ? "y" : "n";
  }
  return keys + "q";
}

// Each whole record of the log, as the index of the contact it is in `all`; -1 for no contact.
std::vector<int> Identify(const std::string& log, const std::map<std::string, int>& all) {
  std::vector<int> found;
  for (std::size_t at = 0; at + 58 <= log.size(); at += 58) {
    const auto hit = all.find(log.substr(at, 58));
    found.push_back(hit == all.end() ? -1 : hit->second);
  }
  return found;
}

TEST(SharedLog, EightPipedRunsOf200RecordsLeaveAll1600Intact) {
  constexpr int kRuns = 8;
  constexpr int kEach = 200;
  SharedDirectory shared;
  std::vector<std::vector<Contact>> scripts;
  std::map<std::string, int> all;  // record bytes to run * kEach + number
  for (int r = 0; r < kRuns; ++r) {
    scripts.push_back(RunContacts(r, kEach));
    for (int i = 0; i < kEach; ++i) all.emplace(scripts.back()[static_cast<std::size_t>(i)].Bytes(), r * kEach + i);
  }
  std::vector<std::unique_ptr<PlainProcess>> runs;
  for (const auto& script : scripts) runs.push_back(std::make_unique<PlainProcess>(shared.Path(), Script(script)));
  for (auto& run : runs) {
    const PlainRun end = run->Wait(120s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_EQ(end.output, "");
  }

  const std::string log = shared.Log();
  ASSERT_EQ(log.size(), static_cast<std::size_t>(kRuns * kEach * 58));
  std::vector<int> seen(kRuns * kEach, 0);
  std::vector<int> lastOfRun(kRuns, -1);
  for (const int id : Identify(log, all)) {
    ASSERT_GE(id, 0) << "a record that no run typed";
    ++seen[static_cast<std::size_t>(id)];
    // Each run's records in the order it typed them.
    EXPECT_GT(id % kEach, lastOfRun[static_cast<std::size_t>(id / kEach)]);
    lastOfRun[static_cast<std::size_t>(id / kEach)] = id % kEach;
  }
  for (int id = 0; id < kRuns * kEach; ++id) EXPECT_EQ(seen[static_cast<std::size_t>(id)], 1) << id;
}

// Whether another open of the file holds a lock on it (found without taking one).
bool LockHeld(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

TEST(SharedLog, ARunKilledHoldingTheLockLeavesALogTheNextRunGoesOnWith) {
  SharedDirectory shared;
  const std::vector<Contact> contacts = RunContacts(0, 2000);
  PlainProcess writer(shared.Path(), Script(contacts));

  // Stop the writer; if it no longer holds the lock once stopped, let it go on and try again.
  bool stoppedHolding = false;
  const auto deadline = Clock::now() + 60s;
  while (!stoppedHolding && Clock::now() < deadline) {
    if (!LockHeld(shared.LogPath())) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(::kill(writer.Pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer.Pid(), &status, WUNTRACED), writer.Pid());
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer ended first";
    stoppedHolding = LockHeld(shared.LogPath());
    if (!stoppedHolding) ::kill(writer.Pid(), SIGCONT);
  }
  ASSERT_TRUE(stoppedHolding) << "never caught the writer inside an append";

  // Meanwhile another run's append waits for the lock, then gives up and writes nothing.
  const std::string held = shared.Log();
  const Contact late = MakeContact("LATE-TX", "K9L");
  const PlainRun refused = RunWithoutTerminal(shared.Path(), "a" + late.Keys() + "nq", 30s);
  EXPECT_EQ(refused.status, 70);
  EXPECT_TRUE(std::regex_match(
      refused.output,
      std::regex("\r\nPermission denied in module LOG-B    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << refused.output;
  EXPECT_EQ(shared.Log(), held);

  ASSERT_EQ(::kill(writer.Pid(), SIGKILL), 0);
  const PlainRun killed = writer.Wait();
  EXPECT_EQ(killed.signal, SIGKILL);

  // Whole records, the first ones of the script, and at most a part of the next behind them.
  const std::string left = shared.Log();
  const std::size_t whole = left.size() / 58;
  ASSERT_LE(whole, contacts.size());
  for (std::size_t i = 0; i < whole; ++i) {
    ASSERT_EQ(left.substr(i * 58, 58), contacts[i].Bytes()) << "record " << i + 1;
  }
  if (whole < contacts.size()) {
    EXPECT_EQ(left.substr(whole * 58), contacts[whole].Bytes().substr(0, left.size() % 58));
  }

  // The next run loads it and appends behind the whole records, without waiting for a lock.
  const Contact next = MakeContact("NEXT-OK", "K0N");
  const PlainRun after = RunWithoutTerminal(shared.Path(), "a" + next.Keys() + "nq");
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(shared.Log(), left.substr(0, whole * 58) + next.Bytes());
}

TEST(LogLink, ALinkToNothingEndsTheStartAndALinkToALogIsUsed) {
  SharedDirectory shared;
  fs::create_symlink("real.dat", shared.LogPath());
  const Contact contact = MakeContact("ADAMS-MS", "K1A");
  const std::string keys = "a" + contact.Keys() + "nq";
  const PlainRun dangling = RunWithoutTerminal(shared.Path(), keys);
  EXPECT_EQ(dangling.status, 75);
  EXPECT_TRUE(std::regex_match(
      dangling.output,
      std::regex("\r\nPath/File access error in module LOG-B    at address 0004:[0-9A-F]{4}\r\n")))
      << dangling.output;
  EXPECT_FALSE(fs::exists(shared.Path() / "real.dat"));  // nothing made through the link

  { std::ofstream touch(shared.Path() / "real.dat"); }
  const PlainRun linked = RunWithoutTerminal(shared.Path(), keys);
  EXPECT_EQ(linked.status, 0) << linked.output;
  EXPECT_TRUE(fs::is_symlink(shared.LogPath()));
  EXPECT_EQ(shared.Log(), contact.Bytes());
}

}  // namespace
}  // namespace countylog::testing
