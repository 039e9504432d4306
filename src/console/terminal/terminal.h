// The thin layer that touches the tty, the signals and the file descriptors.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/keyboard.h"

namespace countylog {

struct TerminalSetup {
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
  ConsoleStreams streams;
};

// Looks at standard input and output: the terminal that standard output is, else /dev/tty,
// else memory only; keys from the terminal (raw mode, decoded) or one byte a key from a
// redirected standard input. Installs the signal handlers that hand the terminal back.
TerminalSetup OpenTerminal();

}  // namespace countylog
