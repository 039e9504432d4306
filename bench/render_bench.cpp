// What the terminal is sent, and how long drawing takes, for the steps a user sees most;
// and the program's peak resident size on a full log.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal/render.h"
#include "log/system_calls.h"
#include "program_fixture.h"
#include "run.h"

namespace countylog {
namespace {

// Keys typed one at a time, as a person types: none is ever waiting.
class Typist final : public KeySource {
 public:
  explicit Typist(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  KeyEvent WaitKey() override {
    if (keys_.empty()) return KeyEvent{KeyEvent::Type::EndOfInput, {}, 0};
    const std::uint8_t code = keys_.front();
    keys_.pop_front();
    return KeyEvent{KeyEvent::Type::Key, Key::Char(code), 0};
  }
  bool KeyWaiting() override { return false; }
  void DiscardTypeAhead() override { keys_.clear(); }

 private:
  std::deque<std::uint8_t> keys_;
};

// Every frame the program would have drawn, in order.
class FrameLog final : public Display {
 public:
  void Present(TextScreen& screen) override {
    if (screen.Drawn()) frames.push_back(screen.TakeFrame());
  }
  void WritePlain(std::string_view) override {}
  void HandBack(TextScreen&) override {}
  std::vector<Frame> frames;
};

std::vector<Frame> Session(std::string_view keys, const std::vector<CountyRecord>& log) {
  testing::ScratchDirectory directory;
  testing::WriteLog(directory.LogPath(), log);
  PosixSystemCalls system;
  FrameLog display;
  Typist typist(keys);
  Run run(system, display, typist, ConsoleStreams{false, false, -1});
  run.Execute();
  return display.frames;
}

// The terminal as it stands after frames[0..upTo-1] were drawn one after another.
DrawnFrame DrawnUpTo(const std::vector<Frame>& frames, std::size_t upTo, ColorMode mode) {
  DrawnFrame drawn;
  for (std::size_t i = 0; i < upTo; ++i) drawn = RenderFrame(drawn, frames[i], mode).drawn;
  return drawn;
}

void MeasureStep(benchmark::State& state, const std::vector<Frame>& frames, std::size_t step) {
  const auto mode = static_cast<ColorMode>(state.range(0));
  const DrawnFrame before = DrawnUpTo(frames, step, mode);
  std::size_t bytes = 0;
  for (auto _ : state) {
    RenderResult result = RenderFrame(before, frames[step], mode);
    bytes = result.bytes.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(mode == ColorMode::TrueColor ? "24-bit colour" : "16 colours");
}

// frames: 0 the menu.
void BM_FirstMenuFrame(benchmark::State& state) {
  static const auto frames = Session("q", {});
  MeasureStep(state, frames, 0);
}

// frames: 0 menu, 1 empty-log notice, 2 the menu again.
void BM_NoticeBackToMenu(benchmark::State& state) {
  static const auto frames = Session("sxq", {});
  MeasureStep(state, frames, 2);
}

// frames: 0 menu, 1 the County prompt, 2 one character typed.
void BM_OneTypedCharacter(benchmark::State& state) {
  static const auto frames = Session("aJ", {});
  MeasureStep(state, frames, 2);
}

// frames: 0 menu, 1 the search prompt, 2..11 the typed county, 12 the display with its scroll.
void BM_SearchDisplay(benchmark::State& state) {
  static const auto frames =
      Session("sJACKSON-MS\rq\rq", {testing::MakeRecord("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB")});
  MeasureStep(state, frames, 12);
}

BENCHMARK(BM_FirstMenuFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_NoticeBackToMenu)->Arg(0)->Arg(1);
BENCHMARK(BM_OneTypedCharacter)->Arg(0)->Arg(1);
BENCHMARK(BM_SearchDisplay)->Arg(0)->Arg(1);

// The built program on a log of 32,767 records, quitting at once: its peak resident size.
void BM_PeakResidentSizeFullLog(benchmark::State& state) {
  testing::ScratchDirectory directory;
  std::vector<CountyRecord> records;
  for (int i = 0; i < 32767; ++i) {
    records.push_back(testing::MakeRecord("COUNTY" + std::to_string(i % 3000) + "-TX", "K", "C", 20, "CW"));
  }
  testing::WriteLog(directory.LogPath(), records);
  long peakKiB = 0;
  for (auto _ : state) {
    int input[2];
    if (::pipe(input) != 0) state.SkipWithError("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(input[0], 0);
      ::close(input[0]);
      ::close(input[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::setsid();  // no controlling terminal: the screen stays in memory
      ::execl(COUNTYLOG_BINARY, "countylog", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    (void)!::write(input[1], "q", 1);
    ::close(input[1]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    peakKiB = usage.ru_maxrss;
  }
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
}
BENCHMARK(BM_PeakResidentSizeFullLog)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace countylog
