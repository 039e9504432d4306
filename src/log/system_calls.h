// The log's only way to the file system, so a test can make any call fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace countylog {

// Repeats a call that a signal interrupted; the caller never sees EINTR.
template <typename F>
auto Retried(F&& call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Each call returns as its system call does: -1 with errno set on failure.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) = 0;
  virtual int Fstat(int fd, struct stat* status) = 0;
  virtual int Fdatasync(int fd) = 0;
  // Starts writing count bytes from offset to the medium without waiting: a later Fdatasync
  // then has less to wait for. Only a hint; a test's calls may leave it out.
  virtual int StartWriteback(int /*fd*/, off_t /*offset*/, off_t /*count*/) { return 0; }
  virtual int Close(int fd) = 0;
  // An exclusive lock on the whole file, held by this open file description (so by no other
  // run, and released when the descriptor closes or the process dies). It never waits: -1 with
  // EAGAIN or EACCES while another holds it.
  virtual int LockFile(int fd) = 0;
  virtual int UnlockFile(int fd) = 0;
  // Lets time pass before a held lock is tried again.
  virtual void Sleep(int milliseconds) = 0;
  // The current directory; false with errno set when it cannot be had.
  virtual bool CurrentDirectory(std::string& path) = 0;
};

// The real system calls.
class PosixSystemCalls final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int Fstat(int fd, struct stat* status) override;
  int Fdatasync(int fd) override;
  int StartWriteback(int fd, off_t offset, off_t count) override;
  int Close(int fd) override;
  int LockFile(int fd) override;
  int UnlockFile(int fd) override;
  void Sleep(int milliseconds) override;
  bool CurrentDirectory(std::string& path) override;
};

}  // namespace countylog
