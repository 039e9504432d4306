/*
 * Passes each file operation of the log to its Linux call and repeats it while a signal interrupts
 * it, so callers get -1 and errno for real failures alone. Closing differs, as it is tried once.
 * Locking and unlocking share one helper and return at once, so a caller that finds the lock held
 * has to nap with Sleep and try again.
 */
#include "log/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace countylog {

int PosixSystemCalls::Open(const char* path, int flags, mode_t mode) {
  return Retried([&] { return ::open(path, flags, mode); });
}

ssize_t PosixSystemCalls::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return Retried([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t PosixSystemCalls::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return Retried([&] { return ::pwrite(fd, buffer, count, offset); });
}

int PosixSystemCalls::Fstat(int fd, struct stat* status) {
  return Retried([&] { return ::fstat(fd, status); });
}

int PosixSystemCalls::Fdatasync(int fd) {
  return Retried([&] { return ::fdatasync(fd); });
}

int PosixSystemCalls::StartWriteback(int fd, off_t offset, off_t count) {
  return Retried([&] { return ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE); });
}

int PosixSystemCalls::Close(int fd) {
  // Linux releases the descriptor even when close is interrupted; a second close could
  // hit a descriptor opened meanwhile, so an interrupted close counts as done.
  const int result = ::close(fd);
  if (result < 0 && errno == EINTR) return 0;
  return result;
}

namespace {

int SetWholeFileLock(int fd, short type) {
  // The empty braces also zero l_pid, which the F_OFD commands require. A write lock needs a
  // descriptor opened for writing.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  return Retried([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
}

}  // namespace

int PosixSystemCalls::LockFile(int fd) { return SetWholeFileLock(fd, F_WRLCK); }

int PosixSystemCalls::UnlockFile(int fd) { return SetWholeFileLock(fd, F_UNLCK); }

void PosixSystemCalls::Sleep(int milliseconds) {
  // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500,000,000 ns.
  struct timespec left {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left, so passing the same struct twice resumes the
  // nap instead of starting it over.
  while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

bool PosixSystemCalls::CurrentDirectory(std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      path.assign(buffer.data());
      return true;
    }
    // The buffer doubles from 256 bytes up to 1 MiB; a path too long even for that is reported as
    // ENAMETOOLONG.
    if (errno == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (errno == ERANGE) errno = ENAMETOOLONG;
    if (errno == EINTR) continue;
    return false;
  }
}

}  // namespace countylog
