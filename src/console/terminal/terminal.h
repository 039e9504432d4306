// The thin layer that touches the tty, the signals and the file descriptors.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/keyboard.h"

namespace countylog {

struct TerminalSetup {
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
  std::unique_ptr<ReportOutput> output;  // a redirected standard output, bounded at the end
  ConsoleStreams streams;
  // The errno of an internal descriptor that could not be made (the self-pipe, /dev/tty when
  // the descriptors ran out); 0 when all is well. Such a run ends at start with its report.
  int failure = 0;
};

// Standard input, output and error that are closed get /dev/null in their place, so that no
// file the run opens later (the log, a pipe) can become one of them. Called before anything
// else opens a file.
void OpenMissingStandardDescriptors();

// Looks at standard input and output: the terminal that standard output is, else /dev/tty,
// else memory only; keys from the terminal (raw mode, decoded) or one byte a key from a
// redirected standard input. Installs the signal handlers that hand the terminal back.
TerminalSetup OpenTerminal();

}  // namespace countylog
