// What the terminal is sent, and how long drawing takes, for the steps a user sees most, beside
// the bytes ncurses sends for the same frames.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// ncurses last: its macros would rename what the headers above declare.
#include "console/terminal/capabilities.h"
#include "console/terminal/cp437.h"
#include "console/terminal/render.h"
#include "log/system_calls.h"
#include "program_fixture.h"
#include "program_frames.h"

#include <curses.h>

namespace countylog {
namespace {

using testing::ProgramFrames;

// The terminals measured: none known (the forms that need no entry), and two entries.
constexpr const char* kTerminals[] = {nullptr, "xterm-256color", "screen"};

RenderTarget Target(ColorMode mode, int terminal) {
  const char* term = kTerminals[terminal];
  return RenderTarget{mode, term == nullptr ? Capabilities{} : LoadCapabilities(term), term != nullptr};
}

// The terminal as it stands after frames[0..upTo-1] were drawn one after another.
DrawnFrame DrawnUpTo(const std::vector<Frame>& frames, std::size_t upTo, const RenderTarget& target) {
  DrawnFrame drawn;
  for (std::size_t i = 0; i < upTo; ++i) drawn = RenderFrame(drawn, frames[i], target).drawn;
  return drawn;
}

// The bytes ncurses sends for each of `frames` in turn on the terminal `term`, 80 by 25: every
// cell put with its colours as a pair (bright foregrounds as bold where the entry has 8 colours),
// the cursor shown where the frame shows it. What newterm sends before the first frame is not counted.
std::vector<std::size_t> CursesBytes(const std::vector<Frame>& frames, const char* term) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::setenv("LINES", "25", 1);
  ::setenv("COLUMNS", "80", 1);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);
  FILE* out = ::fdopen(pipeFds[1], "w");
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm(term, out, in);
  std::vector<std::size_t> sizes;
  const auto drain = [&] {
    std::fflush(out);
    std::size_t total = 0;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
    return total;
  };
  if (screen != nullptr) {
    typeahead(-1);
    start_color();
    const bool bright = COLORS >= 16;
    constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int attribute = 0; attribute < 128; ++attribute) {
      const int fg = attribute & 0x0F;
      const int bg = (attribute >> 4) & 0x07;
      init_pair(static_cast<short>(attribute + 1), static_cast<short>(kAnsi[fg & 7] + (bright && fg >= 8 ? 8 : 0)),
                static_cast<short>(kAnsi[bg]));
    }
    curs_set(0);
    drain();
    for (const Frame& frame : frames) {
      for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
          const Cell& cell = frame.At(row, column);
          const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.code)), 0};
          attr_t attributes = (cell.attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
          if (!bright && (cell.attribute & 0x08) != 0) attributes |= A_BOLD;
          cchar_t c;
          setcchar(&c, glyph, attributes, static_cast<short>((cell.attribute & 0x7F) + 1), nullptr);
          mvadd_wch(row - 1, column - 1, &c);
        }
      }
      curs_set(frame.cursor == CursorShape::Hidden ? 0 : 1);
      move(frame.cursorRow - 1, std::min(frame.cursorColumn, kColumns) - 1);
      refresh();
      sizes.push_back(drain());
    }
    endwin();
    delscreen(screen);
  }
  std::fclose(out);
  std::fclose(in);
  ::close(pipeFds[0]);
  return sizes;
}

// The bytes of frames[step] drawn after the ones before it: ours, and beside them ncurses's.
void MeasureStep(benchmark::State& state, const std::vector<Frame>& frames, std::size_t step) {
  const auto mode = static_cast<ColorMode>(state.range(0));
  const int terminal = static_cast<int>(state.range(1));
  const RenderTarget target = Target(mode, terminal);
  const DrawnFrame before = DrawnUpTo(frames, step, target);
  std::size_t bytes = 0;
  for (auto _ : state) {
    RenderResult result = RenderFrame(before, frames[step], target);
    bytes = result.bytes.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::string label = mode == ColorMode::TrueColor ? "24-bit colour" : "16 colours";
  label += kTerminals[terminal] == nullptr ? ", no entry" : std::string(", ") + kTerminals[terminal];
  if (kTerminals[terminal] != nullptr && mode == ColorMode::Ansi16) {
    const std::vector<std::size_t> curses = CursesBytes(frames, kTerminals[terminal]);
    if (curses.size() > step && curses[step] > 0) {
      state.counters["ncurses_bytes"] = static_cast<double>(curses[step]);
      state.counters["to_ncurses"] = static_cast<double>(bytes) / static_cast<double>(curses[step]);
    }
  }
  state.SetLabel(label);
}

// frames: 0 the menu.
void BM_FirstMenuFrame(benchmark::State& state) {
  static const auto frames = ProgramFrames("q", {});
  MeasureStep(state, frames, 0);
}

// frames: 0 menu, 1 empty-log notice, 2 the menu again.
void BM_EmptyLogNotice(benchmark::State& state) {
  static const auto frames = ProgramFrames("sxq", {});
  MeasureStep(state, frames, 1);
}

void BM_NoticeBackToMenu(benchmark::State& state) {
  static const auto frames = ProgramFrames("sxq", {});
  MeasureStep(state, frames, 2);
}

// frames: 0 menu, 1 the County prompt, 2 one character typed.
void BM_OneTypedCharacter(benchmark::State& state) {
  static const auto frames = ProgramFrames("aJ", {});
  MeasureStep(state, frames, 2);
}

// frames: 0 menu, 1 the search prompt, 2..11 the typed county, 12 the display with its scroll.
void BM_SearchDisplay(benchmark::State& state) {
  static const auto frames = ProgramFrames("sJACKSON-MS\rq\rq",
                                           {testing::MakeRecord("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB")});
  MeasureStep(state, frames, 12);
}

// frames: 0 menu, 1 the cleared screen Q leaves; then the terminal handed back.
void BM_LeavingWithQ(benchmark::State& state) {
  static const auto frames = ProgramFrames("q", {});
  const auto mode = static_cast<ColorMode>(state.range(0));
  const RenderTarget target = Target(mode, static_cast<int>(state.range(1)));
  const DrawnFrame before = DrawnUpTo(frames, 1, target);
  std::size_t bytes = 0;
  for (auto _ : state) {
    RenderResult result = RenderFrame(before, frames[1], target);
    bytes = result.bytes.size() + RenderRestore(result.drawn).size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(kTerminals[state.range(1)] == nullptr ? "no entry" : kTerminals[state.range(1)]);
}

// Arguments: colour mode (0 16 colours, 1 24-bit), terminal (0 no entry, 1 xterm-256color, 2 screen).
void Terminals(benchmark::internal::Benchmark* b) {
  b->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({0, 2});
}
BENCHMARK(BM_FirstMenuFrame)->Apply(Terminals);
BENCHMARK(BM_EmptyLogNotice)->Apply(Terminals);
BENCHMARK(BM_NoticeBackToMenu)->Apply(Terminals);
BENCHMARK(BM_OneTypedCharacter)->Apply(Terminals);
BENCHMARK(BM_SearchDisplay)->Apply(Terminals);
BENCHMARK(BM_LeavingWithQ)->Apply(Terminals);

}  // namespace
}  // namespace countylog
