// countylog: a log of the counties worked, on an 80 by 25 text screen.
#include <optional>

#include "commands/command_line.h"
#include "console/terminal/terminal.h"
#include "log/system_calls.h"
#include "run.h"

int main(int argc, char** argv) {
  // Arguments name a companion command; without any, the interactive log runs.
  if (const std::optional<int> status = countylog::RunCommandLine(argc, argv)) return *status;
  countylog::PosixSystemCalls system;
  countylog::TerminalSetup terminal = countylog::OpenTerminal();
  countylog::Run run(system, *terminal.display, *terminal.keys, terminal.streams);
  return run.Execute();
}
