// The companion commands, each run on its arguments after the option parsing is done.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/award/award.h"
#include "commands/corrections.h"
#include "commands/output_file.h"
#include "commands/record_text.h"
#include "log/system_calls.h"

namespace countylog {

// Where a command's results and diagnostics go.
struct CommandIo {
  int out = 1;
  int err = 2;
  std::string name;  // "countylog progress", the head of every diagnostic
  Charset charset = Charset::Utf8;  // the terminal's, for record text and arguments
  // A diagnostic line on standard error.
  void Say(std::string_view line) const;
  // Says a notice about the log on standard error.
  LogNotice Notice() const;
  // Results on standard output; false (said on standard error) when they could not be written.
  bool Write(std::string_view text) const;
};

// The options of each command, parsed and checked.
struct ProgressArgs {
  std::vector<std::string> states;
  bool needed = false;
  std::string format = "text";
  AwardFilter filter;      // --band, --mode, --pass, --no-claims
  bool passGiven = false;
  bool raw = false;  // CSV cells as stored
};
struct ExportArgs {
  std::string format = "adif";
  std::string output;  // empty or "-": standard output
  bool raw = false;
};
struct ImportArgs {
  std::string file;  // "-": standard input
  bool dryRun = false;
  bool newOnly = false;
};
struct ListArgs {
  std::string format = "text";
  bool byCounty = false;
  bool raw = false;
};
struct FixArgs {
  enum class Action { Set, List, Remove };
  Action action = Action::Set;
  std::string text;    // as shown (UTF-8 for the log's code page letters, \xHH)
  std::string county;  // Set: the same
};

int RunProgress(const ProgressArgs& args, const CommandIo& io);
int RunExport(const ExportArgs& args, const CommandIo& io);
int RunImport(const ImportArgs& args, const CommandIo& io);
// The same through the given system calls, so that a test can make them fail.
int RunImport(const ImportArgs& args, const CommandIo& io, SystemCalls& system);
int RunList(const ListArgs& args, const CommandIo& io);
int RunFix(const FixArgs& args, const CommandIo& io);

// COU.FIX of the current directory, its unsound lines said on standard error; none when there
// is no such file. CommandFailure when it cannot be read.
Corrections ReadCorrections(const CommandIo& io, const CountyList& list);

// run()'s status; any failure it throws said on standard error, status 1. Running out of memory
// goes on up, for every command reports it alike.
template <typename Run>
int SayingFailures(const CommandIo& io, Run&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    io.Say(failure.what());
    return 1;
  }
}

// A command's results: on standard output when output is empty or "-", else in the file it
// names, through WriteOutputFile; false when they could not be written (said on standard error).
bool WriteResults(const CommandIo& io, const std::string& output, const OutputProducer& produce);
// The same, the failure returned instead of said.
std::optional<std::string> ResultsFailure(const CommandIo& io, const std::string& output,
                                          const OutputProducer& produce);
// The refusal of an output file that needs no writing, said on standard error: false.
bool OutputAllowed(const CommandIo& io, const std::string& output);

// All of a descriptor's bytes written; false with errno set.
bool WriteAllTo(int fd, std::string_view text);

}  // namespace countylog
