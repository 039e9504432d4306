/*
 * Carries a run to its end: report if there is one, close the registered files, wait for a key
 * where that applies, hand the terminal back, and throw RunEnded with the exit status. The
 * stopping_ flag and status_ are set before any of this work, so a failure inside the stop goes
 * straight to Finish with the first status. The report is built in a fixed buffer, and its
 * location comes from the source file's place in a numbered list and the line.
 */
#include "stop/stop.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace countylog {

namespace {

struct MessageRow {
  int number;
  std::string_view message;
};

// The array size has to match the rows. A size set too large would add rows with number 0 and an
// empty message, which ErrorMessage(0) would then return.
constexpr std::array<MessageRow, 16> kMessages{{
    {error::kIllegalFunctionCall, "Illegal function call"},
    {error::kOverflow, "Overflow"},
    {error::kOutOfMemory, "Out of memory"},
    {error::kOutOfStringSpace, "Out of string space"},
    {error::kDeviceFault, "Device fault"},
    {error::kDeviceIoError, "Device I/O error"},
    {error::kDiskFull, "Disk full"},
    {error::kInputPastEnd, "Input past end of file"},
    {error::kBadRecordNumber, "Bad record number"},
    {error::kTooManyFiles, "Too many files"},
    {error::kDeviceUnavailable, "Device unavailable"},
    {error::kPermissionDenied, "Permission denied"},
    {error::kDiskNotReady, "Disk not ready"},
    {error::kDiskMediaError, "Disk-media error"},
    {error::kPathFileAccessError, "Path/File access error"},
    {error::kPathNotFound, "Path not found"},
}};

// The program's source files, numbered for the report's segment; the order never changes.
constexpr std::array<std::string_view, 14> kSourceFiles{{
    "main.cpp",
    "log/log_file.cpp",
    "log/county_index.cpp",
    "screens/start_up.cpp",
    "screens/add_counties.cpp",
    "screens/search_counties.cpp",
    "console/text_screen.cpp",
    "console/keyboard.cpp",
    "console/line_input.cpp",
    "stop/stop.cpp",
    "console/console.cpp",
    "log/county_record.cpp",
    "run.cpp",
    "commands/command_log.cpp",
}};

// The trailing blanks are printed too, so the report reads "LOG-B    at address".
constexpr std::string_view kModuleName = "LOG-B   ";

// A write may take only part of the text: if 4 of 10 bytes go out, the loop continues with the
// remaining 6.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string_view ErrorMessage(int number) {
  for (const auto& row : kMessages) {
    if (row.number == number) return row.message;
  }
  return "Unprintable error";
}

std::span<const std::string_view> NumberedSourceFiles() { return kSourceFiles; }

// Matches the end of the compiler's path, and only at a directory boundary: "src/log/log_file.cpp"
// gives 2, while "src/domain.cpp" does not pass for "main.cpp" and gives 0.
std::uint16_t SourceFileNumber(std::string_view fileName) {
  for (std::size_t i = 0; i < kSourceFiles.size(); ++i) {
    const std::string_view name = kSourceFiles[i];
    if (fileName.size() >= name.size() &&
        fileName.substr(fileName.size() - name.size()) == name &&
        (fileName.size() == name.size() || fileName[fileName.size() - name.size() - 1] == '/')) {
      return static_cast<std::uint16_t>(i + 1);
    }
  }
  return 0;
}

std::string FormatLocation(const std::source_location& where) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X",
                static_cast<unsigned>(SourceFileNumber(where.file_name())),
                static_cast<unsigned>(where.line() & 0xFFFFu));
  return buffer;
}

namespace {

// The report in a buffer of the stop's own: the stop takes no memory, which may have run out.
struct ReportText {
  char bytes[128];
  int length;
  std::string_view View() const {
    return {bytes, length > 0 ? static_cast<std::size_t>(length) : std::size_t{0}};
  }
};

ReportText FormatReport(int number, const std::source_location& where) {
  ReportText report{};
  const std::string_view message = ErrorMessage(number);
  report.length = std::snprintf(report.bytes, sizeof report.bytes,
                                "\r\n%.*s in module %.*s at address %04X:%04X\r\n",
                                static_cast<int>(message.size()), message.data(),
                                static_cast<int>(kModuleName.size()), kModuleName.data(),
                                static_cast<unsigned>(SourceFileNumber(where.file_name())),
                                static_cast<unsigned>(where.line() & 0xFFFFu));
  // snprintf returns the length the whole text would have had, so a cut report is clamped to the
  // 127 bytes really stored. A negative result is left alone, and View turns it into empty text.
  if (report.length >= static_cast<int>(sizeof report.bytes)) {
    report.length = static_cast<int>(sizeof report.bytes) - 1;
  }
  return report;
}

}  // namespace

std::string FatalReport(int number, const std::source_location& where) {
  return std::string(FormatReport(number, where).View());
}

void PlainStopConsole::WriteOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

bool PlainStopConsole::BothConsole() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

void PlainStopConsole::Pause() {}

// On input that is not a terminal tcflush just fails, and the result is ignored.
void PlainStopConsole::DiscardTypeAhead() { ::tcflush(STDIN_FILENO, TCIFLUSH); }

void PlainStopConsole::WaitAnyKey() {
  // Without the console's raw mode a key is a line; that is all a plain stream offers.
  char byte;
  // End of input returns 0 and ends the loop, as does any error other than an interruption.
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Holds the pointer without owning the file, so a file must unregister before it is destroyed.
// Registering twice keeps one entry.
void Stop::RegisterOpenFile(RecordFileHandle* file) {
  if (std::find(openFiles_.begin(), openFiles_.end(), file) == openFiles_.end()) {
    openFiles_.push_back(file);
  }
}

void Stop::UnregisterOpenFile(RecordFileHandle* file) {
  std::erase(openFiles_, file);
}

void Stop::CloseOpenFiles() {
  // Closing unregisters; the list is taken out first, which takes no memory.
  std::vector<RecordFileHandle*> files;
  // A file that unregisters while closing erases from the emptied member, not from the list being
  // walked, so the loop's iterators stay valid.
  files.swap(openFiles_);
  for (RecordFileHandle* file : files) file->CloseQuietly();
}

// With input or output redirected there is no prompt and no wait. Earlier typing is discarded
// after the pause, right before the wait, so a key pressed too soon does not dismiss the report.
void Stop::WaitForUser() {
  if (!console_->BothConsole()) return;
  console_->WriteOutput("\r\n");
  console_->WriteOutput("Hit any key to return to system");
  console_->Pause();
  console_->DiscardTypeAhead();
  console_->WaitAnyKey();
  console_->WriteOutput("\r\n");
}

void Stop::Finish(int status) {
  CloseOpenFiles();  // already empty unless the stop itself was cut short
  // The terminal is handed back before the throw, so it is already restored while the run's
  // objects are unwound.
  console_->HandBack();
  throw RunEnded{status};
}

// The files are closed before the key wait, so they are not kept open while the user reads the
// report.
void Stop::Report(int number, std::source_location where) {
  stopping_ = true;
  status_ = number;
  const ReportText report = FormatReport(number, where);
  console_->WriteOutput(report.View());
  CloseOpenFiles();
  WaitForUser();
}

void Stop::FatalError(int number, std::source_location where) {
  // If a disk-full stop (61) meets a device error (57) while reporting, the run still ends with
  // 61.
  if (stopping_) Finish(status_);  // a failure inside the stop itself: just end
  Report(number, where);
  Finish(number);
}

// Calls HandBack itself because Finish, which otherwise does so, ends in a throw. It does not look
// at stopping_, so it is meant for a fresh Stop.
int Stop::FatalErrorAtStart(int number, std::source_location where) {
  Report(number, where);
  console_->HandBack();
  return number;
}

// Takes the steps of a fatal error, but prints "*Break*" in place of the report and ends with
// status 130.
void Stop::BreakStop() {
  if (stopping_) Finish(status_);
  stopping_ = true;
  status_ = kBreakStatus;
  console_->DiscardTypeAhead();
  console_->WriteOutput("*Break*");
  CloseOpenFiles();
  WaitForUser();
  Finish(kBreakStatus);
}

// A normal end neither prints nor waits for a key. Finish closes the files again, which finds an
// empty list.
void Stop::EndRun() {
  if (stopping_) Finish(status_);
  stopping_ = true;
  status_ = 0;
  CloseOpenFiles();
  Finish(0);
}

// Differs from EndRun only in the status, which the caller chooses. It skips the key wait, since
// the terminal may no longer be there to answer.
void Stop::EndBySignal(int status) {
  if (stopping_) Finish(status_);
  stopping_ = true;
  status_ = status;
  CloseOpenFiles();
  Finish(status);
}

}  // namespace countylog
