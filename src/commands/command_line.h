// The command line: `countylog [-C DIR]... [COMMAND [OPTIONS] [ARGUMENTS]]`.
#pragma once

#include <optional>

namespace countylog {

// Runs the command the arguments name and returns its exit status (0 done, 1 failed, 2 a
// usage error, which reads and writes nothing). nullopt: no command, so the interactive
// program runs, in the directory -C named if any.
std::optional<int> RunCommandLine(int argc, char** argv);

}  // namespace countylog
