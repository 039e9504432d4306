/*
 * Runs the built program in a child process and collects its exit status or signal, its output and
 * its peak memory. The input and both outputs are files in a temporary directory that lives as
 * long as the call, unless a feed function supplies the input through a pipe. The parent polls
 * until the child ends or the deadline passes, joins the feeder, and only then reads the output
 * files.
 */
#include "command_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace countylog::testing {

TempDirectory::TempDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "countylog-command-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string and holds the
  // real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

CommandResult RunCommand(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, std::string_view input,
                         std::chrono::milliseconds timeout) {
  CommandOptions options;
  options.input = input;
  options.timeout = timeout;
  return RunCommandWith(directory, arguments, options);
}

CommandResult RunCommandWith(const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments, const CommandOptions& options) {
  // Files, not pipes: nothing the program writes can stall it or the test.
  TempDirectory io;
  WriteBytes(io / "in", options.input);
  std::vector<std::string> argv{COUNTYLOG_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // execv wants a null-terminated array. The pointers refer into argv's strings, so argv must not
  // change from here on.
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // Built before the fork, so the child allocates nothing before it execs.
  const std::string in = (io / "in").string(), out = (io / "out").string(),
                    err = (io / "err").string(), dir = directory.string();
  int feedPipe[2] = {-1, -1};
  // Close-on-exec drops the child's copy of the write end; otherwise the program would hold its
  // own input open and never see its end. The copy dup2 makes on descriptor 0 does not carry the
  // flag.
  if (options.feed && ::pipe2(feedPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();
    const int fdIn = options.feed ? feedPipe[0] : ::open(in.c_str(), O_RDONLY);
    const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 126 marks a failed setup and 127 a failed exec. _exit skips the exit handlers and
    // buffered output inherited from the test.
    if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::dup2(fdIn, 0) < 0 || ::dup2(fdOut, 1) < 0 ||
        ::dup2(fdErr, 2) < 0 || ::chdir(dir.c_str()) < 0) {
      ::_exit(126);
    }
    if (options.addressLimit != RLIM_INFINITY) {
      const struct rlimit limit {options.addressLimit, options.addressLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  std::thread feeder;
  if (options.feed) {
    ::close(feedPipe[0]);
    // The parent has closed its read end, so once the program is gone a blocked write fails
    // instead of waiting forever.
    feeder = std::thread([&options, fd = feedPipe[1]] {
      // A program that stops reading makes the writes fail (EPIPE), not the test end.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      options.feed(fd);
      ::close(fd);
    });
  }
  CommandResult result;
  int status = 0;
  struct rusage usage {};
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pid_t done = 0;
  while ((done = ::wait4(pid, &status, WNOHANG, &usage)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // On a time out the child is killed and reaped, but status stays -1 and signal stays 0, which
  // tells it apart from a program ended by a signal of its own.
  if (done != pid) {
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, &usage);
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // Must follow the child's end, which is what releases a feeder stuck on a full pipe.
  if (feeder.joinable()) feeder.join();
  result.peakResidentKibibytes = usage.ru_maxrss;
  result.out = ReadBytes(io / "out");
  result.err = ReadBytes(io / "err");
  return result;
}

}  // namespace countylog::testing
