#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "log/system_calls.h"
#include "log_fixture.h"

namespace countylog::logtest {
namespace {

std::atomic<int> signalsCaught{0};
void CountSignal(int) { signalsCaught.fetch_add(1); }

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

  // Opening a FIFO for reading blocks until a writer comes; signals arrive while it waits.
  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ::pthread_kill(reader, SIGUSR1);
    }
    // Without a reader waiting, a non-blocking open fails at once instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)::write(fd, "ok", 2);
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  PosixSystemCalls system;
  errno = 0;
  const int fd = system.Open(fifo.c_str(), O_RDONLY | O_CLOEXEC, 0);
  writer.join();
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
