// countylog: a log of the counties worked, on an 80 by 25 text screen.
#include <iostream>
#include <string_view>

#include "commands/map/map_command.h"
#include "console/terminal/terminal.h"
#include "log/system_calls.h"
#include "run.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "map") {
    return countylog::MapCommand({argv + 2, argv + argc}, std::cout, std::cerr);
  }
  countylog::PosixSystemCalls system;
  countylog::TerminalSetup terminal = countylog::OpenTerminal();
  countylog::Run run(system, *terminal.display, *terminal.keys, terminal.streams);
  return run.Execute();
}
