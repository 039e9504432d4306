// One whole run of a program through startup_measure, a process small enough that the peak
// resident size wait4 gives for its child is the program's own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace countylog::bench {

struct Measured {
  double seconds = 0;  // fork to wait4
  long peakKiB = 0;    // the child's ru_maxrss
  int status = -1;     // its exit status; -1 when the measure failed
};

// program (its path, then its arguments) run in directory with input as its standard input,
// its output going nowhere and no terminal.
inline Measured MeasureRun(const std::string& directory, const std::string& input,
                           std::vector<std::string> program) {
  std::vector<std::string> args = {STARTUP_MEASURE_BINARY, "run", directory, input};
  args.insert(args.end(), program.begin(), program.end());
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[128];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Measured measured;
  long long nanoseconds = 0;
  if (std::sscanf(text.c_str(), "%lld %ld %d", &nanoseconds, &measured.peakKiB, &measured.status) != 3) {
    return {};
  }
  measured.seconds = static_cast<double>(nanoseconds) * 1e-9;
  return measured;
}

}  // namespace countylog::bench
