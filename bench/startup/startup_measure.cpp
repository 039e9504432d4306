// Whole-process start-up figures, from a process small enough not to count itself.
//
//   startup_measure run DIR INPUT PROGRAM [ARG...]
//     starts PROGRAM in DIR with INPUT as its standard input, its output going nowhere and no
//     controlling terminal; prints "NANOSECONDS PEAK_KIB STATUS" from fork to wait4.
//   startup_measure floor
//     the floor a start-up is measured against: reads COU.DAT of the current directory in one
//     read and std::sorts its 20-character keys.
//
// A child's peak resident size counts what it held when it was forked, so a large benchmark
// process cannot fork the program itself and read a true figure from wait4.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

int Floor() {
  const int fd = ::open("COU.DAT", O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return 1;
  std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
  if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
  std::vector<std::array<char, 20>> keys(bytes.size() / 58);
  for (std::size_t i = 0; i < keys.size(); ++i) std::memcpy(keys[i].data(), &bytes[i * 58], 20);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
  });
  // The sorted keys are used, so the sort is not left out.
  return keys.empty() || keys.front() <= keys.back() ? 0 : 1;
}

int Run(const char* directory, const char* input, char** program) {
  int in[2];
  if (::pipe(in) != 0) return 1;
  timespec start{};
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setsid();  // no controlling terminal: the screen stays in memory
    if (::chdir(directory) != 0) ::_exit(126);
    ::execv(program[0], program);
    ::_exit(127);
  }
  ::close(in[0]);
  const std::size_t length = std::strlen(input);
  if (::write(in[1], input, length) != static_cast<ssize_t>(length)) return 1;
  ::close(in[1]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return 1;
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const long long nanoseconds =
      (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  std::printf("%lld %ld %d\n", nanoseconds, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "floor") == 0) return Floor();
  if (argc >= 5 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv[3], argv + 4);
  std::fprintf(stderr, "usage: startup_measure run DIR INPUT PROGRAM [ARG...] | floor\n");
  return 2;
}
