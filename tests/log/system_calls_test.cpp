#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "log/system_calls.h"
#include "log_fixture.h"

namespace countylog::logtest {
namespace {

std::atomic<int> signalsCaught{0};
void CountSignal(int) { signalsCaught.fetch_add(1); }

// Whether the thread sleeps in openat(2) now: its state 'S' and the call it is in.
bool BlockedInOpen(pid_t thread) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  std::ifstream stat(task + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') return false;
  std::ifstream call(task + "/syscall");
  long number = -1;
  call >> number;
  return call && number == SYS_openat;
}

// Polls the condition until it holds or two seconds pass.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A handler without SA_RESTART, so that a blocked call returns EINTR to its caller.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

TEST(PosixSystemCallsTest, AnInterruptedCallIsRepeatedNotReported) {
  TempDirectory dir;
  const fs::path fifo = dir.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  InterruptingSignal handler;
  signalsCaught = 0;

  // Opening a FIFO for reading blocks until a writer comes; each signal arrives while the open
  // sleeps, the first at once and each later one once the call has been made again.
  const pthread_t reader = ::pthread_self();
  const pid_t readerThread = static_cast<pid_t>(::syscall(SYS_gettid));
  std::atomic<bool> allBlocked{true};
  std::thread writer([&] {
    for (int i = 0; i < 3; ++i) {
      if (!WaitFor([&] { return signalsCaught.load() == i && BlockedInOpen(readerThread); })) allBlocked = false;
      ::pthread_kill(reader, SIGUSR1);
    }
    // With the reader waiting again, a non-blocking open for writing succeeds; without one it
    // fails at once instead of hanging.
    if (!WaitFor([&] { return signalsCaught.load() == 3 && BlockedInOpen(readerThread); })) allBlocked = false;
    WaitFor([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return false;
      (void)::write(fd, "ok", 2);
      ::close(fd);
      return true;
    });
  });

  PosixSystemCalls system;
  errno = 0;
  const int fd = system.Open(fifo.c_str(), O_RDONLY | O_CLOEXEC, 0);
  writer.join();
  EXPECT_TRUE(allBlocked.load()) << "a signal came while the open was not sleeping";
  ASSERT_GE(fd, 0) << "errno " << errno;
  EXPECT_EQ(signalsCaught.load(), 3);
  char buffer[2] = {};
  EXPECT_EQ(::read(fd, buffer, 2), 2);
  EXPECT_EQ(system.Close(fd), 0);
}

TEST(PosixSystemCallsTest, CurrentDirectoryIsTheProcessesOwnOrFailsWhenRemoved) {
  TempDirectory dir;
  PosixSystemCalls system;
  std::string path;
  ASSERT_TRUE(system.CurrentDirectory(path));
  EXPECT_EQ(path, fs::canonical(dir.Path()).string());

  const fs::path gone = dir.Path() / "gone";
  fs::create_directory(gone);
  DirectoryChange into(gone);
  fs::remove(gone);
  errno = 0;
  EXPECT_FALSE(system.CurrentDirectory(path));
  EXPECT_EQ(errno, ENOENT);
}

TEST(PosixSystemCallsTest, AVeryDeepDirectoryIsStillReported) {
  TempDirectory dir;
  fs::path deep = fs::canonical(dir.Path());
  // Longer than the first buffer the call tries.
  for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  DirectoryChange into(deep);
  PosixSystemCalls system;
  std::string path;
  ASSERT_TRUE(system.CurrentDirectory(path));
  EXPECT_EQ(path, deep.string());
}

}  // namespace
}  // namespace countylog::logtest
