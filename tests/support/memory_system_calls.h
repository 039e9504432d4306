// COU.DAT held in memory: every open is the same file, every call succeeds.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "log/system_calls.h"

namespace countylog::testing {

// One string is the whole state. Descriptors and open flags are ignored, so opening again neither
// truncates the bytes nor starts a new file.
class MemorySystemCalls final : public SystemCalls {
 public:
  explicit MemorySystemCalls(std::string bytes = {}) : file_(std::move(bytes)) {}
  int Open(const char*, int, mode_t) override { return 3; }
  ssize_t Pread(int, void* buffer, std::size_t count, off_t offset) override {
    // The comma operator sets errno and then yields -1 as the result.
    if (offset < 0) return errno = EINVAL, -1;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= file_.size()) return 0;
    // Reads stop at the end of the file: with 58 bytes held, 100 asked for at offset 40 give 18,
    // and at offset 58 the line above gives 0.
    const std::size_t n = std::min(count, file_.size() - at);
    std::memcpy(buffer, file_.data() + at, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t Pwrite(int, const void* buffer, std::size_t count, off_t offset) override {
    if (offset < 0) return errno = EINVAL, -1;
    const auto at = static_cast<std::size_t>(offset);
    // Growing fills any gap with zero bytes: 58 bytes written at offset 58 of an empty file leave
    // 116, the first 58 of them zero.
    if (file_.size() < at + count) file_.resize(at + count);
    std::memcpy(file_.data() + at, buffer, count);
    return static_cast<ssize_t>(count);
  }
  int Fstat(int, struct stat* status) override {
    // Fields other than st_size read as zero, st_mode included.
    std::memset(status, 0, sizeof *status);
    status->st_size = static_cast<off_t>(file_.size());
    return 0;
  }
  int Fdatasync(int) override { return 0; }
  int Close(int) override { return 0; }
  int LockFile(int) override { return 0; }  // no other run shares memory
  int UnlockFile(int) override { return 0; }
  void Sleep(int) override {}
  bool CurrentDirectory(std::string& path) override {
    path = "/memory";
    return true;
  }
  const std::string& Bytes() const { return file_; }

 private:
  std::string file_;
};

}  // namespace countylog::testing
