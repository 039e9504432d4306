// The console of one run: the text screen, the keyboard, and the display that shows them.
#pragma once

#include <memory>
#include <string_view>

#include "console/keyboard.h"
#include "console/text_screen.h"
#include "stop/stop.h"

namespace countylog {

// Where the screen is shown. The terminal shows it; a run without one keeps it in memory.
class Display {
 public:
  virtual ~Display() = default;
  // Brings the terminal up to date with the screen; called before every wait.
  virtual void Present(TextScreen& screen) = 0;
  // Text at the terminal's own cursor, before the program first drew.
  virtual void WritePlain(std::string_view text) = 0;
  // The end of the run: last frame shown, colours reset, cursor shown, modes restored.
  virtual void HandBack(TextScreen& screen) = 0;
  // The stop's text, just written into the screen's cells; a display that cannot show those
  // cells now shows the text some other way.
  virtual void ShowReport(std::string_view) {}
};

// No terminal: nothing is shown.
class MemoryDisplay final : public Display {
 public:
  void Present(TextScreen&) override { ++presents; }
  void WritePlain(std::string_view text) override { plain += text; }
  void HandBack(TextScreen&) override { ++handBacks; }
  int presents = 0;
  int handBacks = 0;
  std::string plain;
};

// Where a redirected report goes, when the terminal layer has its own way to write it.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  virtual void Write(std::string_view text) = 0;
};

struct ConsoleStreams {
  bool inputIsTerminal = false;   // standard input
  bool outputIsTerminal = false;  // standard output
  int outputFd = 1;               // where a redirected report goes
  ReportOutput* output = nullptr;  // if set, how it goes there
};

// Also the stop's console: the report at the screen's cursor, the key wait, the hand-back.
class Console final : public StopConsole {
 public:
  Console(Stop& stop, Display& display, KeySource& keys, ConsoleStreams streams);

  TextScreen& Screen() { return screen_; }
  Keyboard& Keys() { return keyboard_; }
  Display& Shown() { return display_; }

  void WriteOutput(std::string_view text) override;
  bool BothConsole() override { return streams_.inputIsTerminal && streams_.outputIsTerminal; }
  void Pause() override;
  void DiscardTypeAhead() override { keyboard_.DiscardTypeAhead(); }
  void WaitAnyKey() override;
  void HandBack() override;

 private:
  Stop& stop_;
  Display& display_;
  ConsoleStreams streams_;
  TextScreen screen_;
  Keyboard keyboard_;
  bool handedBack_ = false;
};

}  // namespace countylog
