// The award engine's commands on a full log (32,767 records on eight bands in every mode group,
// county lines, no-target places, one text in twenty mistyped), the built program from start to
// exit, beside its own start (countylog --version) in the same run.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "log_bytes.h"

namespace countylog {
namespace {

using testing::CommandResult;
using testing::RunCommand;
using testing::TempDirectory;

// Loaded at the first call and then shared: the log, the adjacency table and the piped texts all
// draw on this one list.
const CountyList& List() {
  static const CountyList list = CountyList::LoadDefault();
  return list;
}

std::string Upper(std::string text) {
  // toupper takes an int in the range of unsigned char, so a negative char has to be cast first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string AwardLog() {
  static const Adjacency adjacency = Adjacency::LoadDefault(List());
  const int bands[] = {160, 80, 40, 30, 20, 17, 15, 10};
  const char* modes[] = {"SSB", "CW", "FT8", "USB", "RTT", "FM", "PSK", "LSB"};
  // The fixed seed gives each run of a build the same log, so its rows can be compared from run to
  // run.
  std::mt19937 random(1987);
  std::string log;
  for (int i = 0; i < 32767; ++i) {
    const std::size_t c = random() % List().Counties().size();
    std::string county = StoredForm(List().Counties()[c]);
    // Of the values 0 to 99, 0 and 1 make a no-target place, 2 and 3 a county line, 4 to 8 a
    // mistyped text, and the rest leave the county as it is. A 2 or 3 drawn for a county without
    // neighbours falls through to the mistyped case.
    const auto kind = random() % 100;
    if (kind < 2) {
      const NonTarget& place = List().NonTargets()[random() % List().NonTargets().size()];
      county = Upper(place.name) + "-" + place.state;
    } else if (kind < 4 && !adjacency.CountiesNextTo({false, c}).empty()) {
      const auto& next = adjacency.CountiesNextTo({false, c});
      county = StoredForm(List().Counties()[c]) + "/" + StoredForm(List().Counties()[next[0]]);
    } else if (kind < 9) {
      // The last three characters are never hit, so the state stays readable: JACKSON-MS has 10
      // characters, and the Q lands on one of the positions 0 to 6.
      county[random() % (county.size() - 3)] = 'Q';
    }
    // The text is cut to 25 characters, which a county line of two long names can exceed. The % 8
    // must follow the lengths of bands and modes.
    log += testing::Record(county.substr(0, 25), std::string("K").append(std::to_string(random() % 100000)), "TOWN",
                           bands[random() % 8], modes[random() % 8]);
  }
  return log;
}

const TempDirectory& Directory() {
  // The directory is never deleted while the program runs, so every benchmark can use the same
  // log.
  static const TempDirectory* dir = [] {
    auto* d = new TempDirectory;
    testing::WriteBytes(*d / "COU.DAT", AwardLog());
    return d;
  }();
  return *dir;
}

void Run(benchmark::State& state, const std::vector<std::string>& args, const char* output = nullptr) {
  // Fetched before the loop, so that making the log is not timed.
  const TempDirectory& dir = Directory();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const CommandResult r = RunCommand(dir.Path(), args);
    if (r.status != 0) state.SkipWithError(r.err.c_str());
    // A command that writes to a file is measured by that file's size, since its standard output
    // does not hold the result. The counter keeps the last iteration's value.
    bytes = output != nullptr ? std::filesystem::file_size(dir / output) : r.out.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_AwardVersion(benchmark::State& state) { Run(state, {"--version"}); }
void BM_AwardCheckOneText(benchmark::State& state) { Run(state, {"check", "JACKSON-MS"}); }
void BM_AwardProgress(benchmark::State& state) { Run(state, {"progress"}); }
void BM_AwardBookHtml(benchmark::State& state) { Run(state, {"book", "-o", "book.html"}, "book.html"); }
void BM_AwardBookCsv(benchmark::State& state) {
  Run(state, {"book", "--format", "csv", "-o", "book.csv"}, "book.csv");
}

// 1,000 county texts (the list's, some mistyped) written into a pipe, the answers read back.
void BM_AwardCheckThousandFromPipe(benchmark::State& state) {
  std::mt19937 random(7);
  std::string texts;
  for (int i = 0; i < 1000; ++i) {
    std::string text = StoredForm(List().Counties()[random() % List().Counties().size()]);
    // Every twentieth text, 50 in all, gets a Q as its first letter.
    if (i % 20 == 0) text[0] = 'Q';
    texts += text + "\n";
  }
  const TempDirectory& dir = Directory();
  for (auto _ : state) {
    int in[2], out[2];
    // Close-on-exec drops the child's spare pipe ends, while the dup2 copies on 0 and 1 stay open.
    // If the child kept in[1], it would hold its own input open and never see its end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) state.SkipWithError("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
      ::execl(COUNTYLOG_BINARY, COUNTYLOG_BINARY, "check", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::size_t written = 0, lines = 0;
    bool closed = false;
    char buffer[65536];
    while (lines < 1000) {
      // Once the input is closed its slot holds -1, which poll passes over.
      pollfd fds[2] = {{out[0], POLLIN, 0}, {closed ? -1 : in[1], POLLOUT, 0}};
      // Thirty seconds without any event, or a failed poll, ends the loop, and the line count
      // below then reports it.
      if (::poll(fds, 2, 30000) <= 0) break;
      if (fds[1].revents & POLLOUT) {
        const ssize_t n = ::write(in[1], texts.data() + written, texts.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // Closing the pipe after the last byte is what tells the child that its input has ended.
        if (written == texts.size()) {
          ::close(in[1]);
          closed = true;
        }
      }
      // A child that has exited may raise POLLHUP without POLLIN; the read then returns 0 and ends
      // the loop instead of polling again at once.
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
      }
    }
    // Both ends are closed before waitpid, so a child still reading or writing is not left blocked
    // while this process waits for it.
    if (!closed) ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This also catches a child that could not start: it exits with 127 and answers nothing, so
    // lines stays 0.
    if (lines != 1000) state.SkipWithError("not every line was answered");
  }
}

BENCHMARK(BM_AwardVersion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardCheckOneText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardCheckThousandFromPipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardBookHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardBookCsv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace countylog
