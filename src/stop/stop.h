// The one way a run ends: the fatal error stop, the break stop and the normal end.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stop/error_numbers.h"

namespace countylog {

inline constexpr int kBreakStatus = 130;

// "Unprintable error" for a number without a row.
std::string_view ErrorMessage(int number);

// The report line's location: the source file's number and the line, as SSSS:OOOO.
// A file's number is its place in this list, from 1; a file not in it is 0.
std::span<const std::string_view> NumberedSourceFiles();
std::uint16_t SourceFileNumber(std::string_view fileName);
std::string FormatLocation(const std::source_location& where);
// The whole report: CR LF, message, " in module LOG-B    at address SSSS:OOOO", CR LF.
std::string FatalReport(int number, const std::source_location& where);

// Thrown, after the stop has done all its work, to unwind to the entry point.
// Nothing catches it on the way: the run is over.
struct RunEnded {
  int status;
};

// A file the stop must close on its way out; open record files register themselves.
class RecordFileHandle {
 public:
  virtual ~RecordFileHandle() = default;
  virtual void CloseQuietly() = 0;  // no report, no failure
};

// What the stop needs of the console. The plain form writes to standard output.
class StopConsole {
 public:
  virtual ~StopConsole() = default;
  // Standard output: on the screen at its cursor when that is the terminal, else as bytes.
  virtual void WriteOutput(std::string_view text) = 0;
  // Standard input and standard output are both terminals.
  virtual bool BothConsole() = 0;
  // Shows what has been written, then the short pause before the key wait.
  virtual void Pause() = 0;
  virtual void DiscardTypeAhead() = 0;
  // One key, no echo; returns at the end of input too.
  virtual void WaitAnyKey() = 0;
  // The end of every run: key line blanked, cursor shown, terminal modes restored.
  virtual void HandBack() = 0;
};

// A stop that shows nothing and waits for nothing: the error number is all that is kept.
class SilentStopConsole final : public StopConsole {
 public:
  void WriteOutput(std::string_view) override {}
  bool BothConsole() override { return false; }
  void Pause() override {}
  void DiscardTypeAhead() override {}
  void WaitAnyKey() override {}
  void HandBack() override {}
};

// Standard output and input as plain file descriptors, for the time before the console exists.
class PlainStopConsole final : public StopConsole {
 public:
  void WriteOutput(std::string_view text) override;
  bool BothConsole() override;
  void Pause() override;
  void DiscardTypeAhead() override;
  void WaitAnyKey() override;
  void HandBack() override {}
};

class Stop {
 public:
  explicit Stop(StopConsole& console) : console_(&console) {}
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  void SetConsole(StopConsole& console) { console_ = &console; }

  void RegisterOpenFile(RecordFileHandle* file);
  void UnregisterOpenFile(RecordFileHandle* file);

  [[noreturn]] void FatalError(int number,
                               std::source_location where = std::source_location::current());
  // The same stop for a run that has not begun, when memory is too short even to unwind:
  // the same steps, then the status comes back instead of RunEnded.
  int FatalErrorAtStart(int number, std::source_location where = std::source_location::current());
  [[noreturn]] void BreakStop();
  [[noreturn]] void EndRun();
  // Ends the run for a signal (SIGTERM, SIGHUP) or a terminal that went away: no report.
  [[noreturn]] void EndBySignal(int status);

  bool Stopping() const { return stopping_; }

 private:
  void CloseOpenFiles();
  void WaitForUser();
  // The report printed, the files closed and the key waited for: the stop up to its end.
  void Report(int number, std::source_location where);
  [[noreturn]] void Finish(int status);

  StopConsole* console_;
  std::vector<RecordFileHandle*> openFiles_;
  bool stopping_ = false;
  int status_ = 0;
};

}  // namespace countylog
