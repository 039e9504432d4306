// The command line: `countylog [-C DIR]... [COMMAND [OPTIONS] [ARGUMENTS]]`.
#pragma once

#include <optional>

namespace countylog {

// Runs the command the arguments name and returns its exit status (0 done, 1 failed, 2 a
// usage error, which reads and writes nothing). nullopt: no command, so the interactive
// program runs, in the directory -C named if any.
std::optional<int> RunCommandLine(int argc, char** argv);

// A run without the memory kept back for its report, which a failed allocation could not even
// throw: a command ends at once with "countylog COMMAND: out of memory", status 1, taking no
// memory to say it; nullopt when the arguments name no command.
std::optional<int> EndCommandOutOfMemoryAtStart(int argc, char** argv);

}  // namespace countylog
