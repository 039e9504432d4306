// The built program on a pseudo-terminal: keys in as bytes, the screen read back through a
// terminal emulator, the exit status, the log file. Every wait is bounded.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vterm_screen.h"

namespace countylog::testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kPtyTimeout = 10s;

struct PtyOptions {
  // COU.DAT in the program's fresh directory before the start; nullopt: no file.
  std::optional<std::string> logBytes;
  // Start in this directory (kept afterwards, shared with other runs) instead of a fresh one.
  std::optional<std::filesystem::path> directory;
  // Environment changes over the test's own: a value sets, nullopt unsets.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{
      {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
  int rows = 25;
  int columns = 80;
  // Standard output into a file instead of the terminal (the screen then goes to /dev/tty).
  bool redirectStdout = false;
  // Standard input from a file of these bytes instead of the terminal.
  std::optional<std::string> stdinBytes;

  // The environment list with one entry set (or, with nullopt, unset).
  PtyOptions& Set(std::string name, std::optional<std::string> value);
};

struct PtyExit {
  bool exited = false;    // ended by exit()
  int status = -1;        // its exit status
  int signal = 0;         // or the signal that ended it
  bool timedOut = false;  // it did not end in time and was killed
  double cpuSeconds = 0;  // user + system time it used
};

class PtyProgram {
 public:
  explicit PtyProgram(PtyOptions options = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Keys: the bytes a terminal would send.
  void Send(std::string_view bytes);

  // Reads the terminal's output until the condition holds; false when the time ran out.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPtyTimeout);
  // UTF-8 text at a cell (1-based row and column).
  bool WaitForText(int row, int column, std::string_view text,
                   std::chrono::milliseconds timeout = kPtyTimeout);
  // Reads output until the program sleeps in its wait for a key with every signal taken and all
  // it wrote read: what it does next depends on the next key. False when the time ran out or it
  // ended. Keys sent just before may still be on their way to it: wait first for what they show.
  bool WaitForKeyWait(std::chrono::milliseconds timeout = kPtyTimeout);
  // Reads whatever output is there now (for a stopped or ended program).
  void Drain();

  // The screen, 1-based.
  const VtermScreen& Screen() const { return screen_; }
  int Rows() const;
  int Columns() const;
  std::string Text(int row, int column, int length) const;  // UTF-8
  std::string RowText(int row) const;
  char32_t Character(int row, int column) const;  // erased cells are blanks
  // The code page 437 code whose glyph the cell shows; -1 for a character none has.
  int Code(int row, int column) const;
  CellColor ForegroundColor(int row, int column) const;
  CellColor BackgroundColor(int row, int column) const;
  // The PC colour number 0..15 of a cell's colour (VGA palette or ANSI order); -1: default.
  int Foreground(int row, int column) const;
  int Background(int row, int column) const;
  bool Blink(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const;
  int Bells() const;
  // The terminal's pen: later output would come in the default colours, not blinking.
  bool PenIsDefault() const;

  // Every byte the terminal received, in order.
  const std::string& Output() const { return output_; }

  // The terminal's size: the program gets SIGWINCH.
  void Resize(int rows, int columns);

  // The process.
  pid_t Pid() const { return pid_; }
  void Signal(int signal);
  // The terminal goes away under the program: a hang-up.
  void CloseMaster();
  bool Running();
  // Waits for the end, reading output meanwhile; kills the program when the time runs out.
  PtyExit WaitExit(std::chrono::milliseconds timeout = kPtyTimeout);
  // The modes the program's terminal has now (as seen from the terminal's side).
  std::optional<struct termios> TerminalModes() const;
  // The modes the terminal had before the program started.
  const struct termios& ModesAtStart() const { return startModes_; }

  // Files.
  const std::filesystem::path& Directory() const { return work_; }
  std::optional<std::string> LogBytes() const;  // nullopt: no COU.DAT
  std::string StdoutBytes() const;              // with redirectStdout
  std::string StderrBytes() const;

  // A picture of the screen for failure messages.
  std::string Dump() const;

 private:
  // One read of the output, waiting at most `wait`; false when nothing more can come.
  bool Pump(std::chrono::milliseconds wait);
  void Reap(bool block, PtyExit* result);

  PtyOptions options_;
  std::filesystem::path root_;
  std::filesystem::path work_;
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool masterEnded_ = false;
  PtyExit exit_;
  struct termios startModes_ {};
  std::string output_;
  VtermScreen screen_;
  std::size_t repliesSent_ = 0;
};

// The PC colour number of the VGA palette entry or ANSI index; -1 for anything else.
int PcColorOf(const CellColor& color);

// The program run with pipes instead of a terminal: standard input from bytes, output kept.
struct PlainRun {
  int status = -1;   // exit status, or -1 when it did not exit normally
  int signal = 0;
  std::string output;  // standard output
  bool timedOut = false;
};
// Runs in `directory` with standard input the given bytes, standard output a pipe, no terminal
// (a new session: /dev/tty cannot be opened).
PlainRun RunWithoutTerminal(const std::filesystem::path& directory, std::string_view input,
                            std::chrono::milliseconds timeout = kPtyTimeout);

// The same run without waiting for it, for several at once: the whole input is in a pipe whose
// writing end is closed at the start; standard output is kept in memory.
class PlainProcess {
 public:
  PlainProcess(const std::filesystem::path& directory, std::string_view input);
  ~PlainProcess();  // kills it if it still runs
  PlainProcess(const PlainProcess&) = delete;
  PlainProcess& operator=(const PlainProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the end; kills the program when the time runs out.
  PlainRun Wait(std::chrono::milliseconds timeout = kPtyTimeout);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

}  // namespace countylog::testing
