// countylog: a log of the counties worked, on an 80 by 25 text screen.
#include <new>
#include <optional>

#include "commands/command_line.h"
#include "console/terminal/terminal.h"
#include "log/system_calls.h"
#include "run.h"
#include "stop/memory_reserve.h"

int main(int argc, char** argv) {
  countylog::OpenMissingStandardDescriptors();
  countylog::MemoryReserve reserve;
  // Arguments name a companion command, which reports running out of memory its own way;
  // without any, the interactive log runs.
  if (!reserve.Held()) {
    if (const std::optional<int> status = countylog::EndCommandOutOfMemoryAtStart(argc, argv)) {
      return *status;
    }
  }
  if (const std::optional<int> status = countylog::RunCommandLine(argc, argv)) return *status;
  if (!reserve.Held()) return countylog::EndOutOfMemoryAtStart();
  try {
    countylog::PosixSystemCalls system;
    countylog::TerminalSetup terminal = countylog::OpenTerminal();
    countylog::Run run(system, *terminal.display, *terminal.keys, terminal.streams);
    if (terminal.failure != 0) return run.EndAtStart(terminal.failure);
    return run.Execute();
  } catch (const std::bad_alloc&) {
    return countylog::EndOutOfMemoryAtStart();
  }
}
