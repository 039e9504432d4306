// countylog: a log of the counties worked, on an 80 by 25 text screen.
#include "console/terminal/terminal.h"
#include "log/system_calls.h"
#include "run.h"

int main() {
  countylog::PosixSystemCalls system;
  countylog::TerminalSetup terminal = countylog::OpenTerminal();
  countylog::Run run(system, *terminal.display, *terminal.keys, terminal.streams);
  return run.Execute();
}
