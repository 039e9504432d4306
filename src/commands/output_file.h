// The one way a command writes a file it was asked for (-o FILE): never over the log, through a
// device or FIFO in place, and over a regular file whole or not at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace countylog {

// Bytes on their way out. Write is false once a write failed (errno set); every later write is
// refused the same, so a producer may stop at the first false or carry on.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

// The system calls an output file is written with, so that a test can make any of them fail.
// Each returns as its system call does: -1 with errno set; none returns EINTR.
class OutputCalls {
 public:
  virtual ~OutputCalls() = default;
  virtual int Lstat(const char* path, struct stat* status) = 0;
  virtual int Stat(const char* path, struct stat* status) = 0;
  virtual ssize_t Readlink(const char* path, char* buffer, std::size_t size) = 0;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  // A Unix stream socket connected to the socket at path.
  virtual int Connect(const char* path) = 0;
  virtual int Fstat(int fd, struct stat* status) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  // linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW): names an unnamed file through
  // /proc/self/fd/N.
  virtual int Link(const char* from, const char* to) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int Close(int fd) = 0;
};

class PosixOutputCalls final : public OutputCalls {
 public:
  int Lstat(const char* path, struct stat* status) override;
  int Stat(const char* path, struct stat* status) override;
  ssize_t Readlink(const char* path, char* buffer, std::size_t size) override;
  int Open(const char* path, int flags, mode_t mode) override;
  int Connect(const char* path) override;
  int Fstat(int fd, struct stat* status) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;
  int Fsync(int fd) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int Link(const char* from, const char* to) override;
  int Rename(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int Close(int fd) override;
};

// All of a descriptor's bytes through the calls; once a write fails, Failure() is its errno.
class DescriptorSink final : public ByteSink {
 public:
  DescriptorSink(OutputCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  bool Write(std::string_view bytes) override;
  int Failure() const { return failure_; }

 private:
  OutputCalls& calls_;
  int fd_;
  int failure_ = 0;
};

// Output put together in one buffer and handed to its sink in large writes, so that memory does
// not grow with the output and no write is made for each record.
class OutputBuffer {
 public:
  static constexpr std::size_t kWriteSize = std::size_t{1} << 16;
  explicit OutputBuffer(ByteSink& sink);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Where text is appended to go out after what came before; it never holds much more than a
  // record.
  std::string& Text() { return text_; }
  // At the end of a record: the text goes on once it makes a large write.
  void RecordDone() {
    TakeText();
    if (used_ >= kWriteSize) Hand();
  }
  // A record written straight into the buffer, for a producer that knows how long it can be:
  // Room gives space for `most` bytes after what came before, RecordDone(end) ends the record
  // written up to end.
  char* Room(std::size_t most) {
    TakeText();
    if (size_ - used_ < most) Grow(most);
    return bytes_.get() + used_;
  }
  void RecordDone(const char* end) {
    used_ = static_cast<std::size_t>(end - bytes_.get());
    if (used_ >= kWriteSize) Hand();
  }
  // The rest goes on; false once a write failed (the sink knows why). After a failure the text
  // is dropped, so that a producer may finish its counting without writing.
  bool Finish();

 private:
  void TakeText() {
    if (!text_.empty()) Take();
  }
  void Take();
  void Grow(std::size_t most);
  void Hand();

  ByteSink& sink_;
  std::string text_;
  std::unique_ptr<char[]> bytes_;  // what goes out next: used_ of size_
  std::size_t used_ = 0;
  std::size_t size_ = 0;
  bool failed_ = false;
};

// Pieces written one after another into room made for them (OutputBuffer::Room), with no check
// and no allocation for each: the room must hold all that is written.
struct TextCursor {
  char* at;
  void Add(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may hold no address at all
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  }
  void Add(char c) { *at++ = c; }
  // A number in decimal: at most 20 characters.
  void Number(long long n) { at = std::to_chars(at, at + 20, n).ptr; }
};

// Gives the whole output to the sink; it may stop at the sink's first refusal. An exception
// leaves the old file as it was and goes on to the caller.
using OutputProducer = std::function<void(ByteSink& sink)>;

// Writes the file at path (relative to the current directory, where the log is) with what
// `produce` gives:
// - the log COU.DAT and its corrections file COU.FIX are refused, by identity through any link
//   or path, or by name where either would be made;
// - a character or block device, FIFO or socket (or a link to one) is written through in place;
// - a regular file (a link to one keeps the link) is replaced whole or not at all: written to a
//   temporary beside it (unnamed where the file system allows), synced and renamed onto it,
//   with the old file's mode and, where allowed, owner; one the user could not write is refused;
// - a named temporary is removed on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
// Returns nullopt when done, else the reason it failed ("Permission denied").
std::optional<std::string> WriteOutputFile(OutputCalls& calls, const std::string& path,
                                           const OutputProducer& produce);

// COU.FIX in the current directory replaced whole as WriteOutputFile replaces a file (or
// written through where it is a device or FIFO), the log still refused; for `countylog fix`
// alone, under the log's lock.
std::optional<std::string> WriteCorrectionsFile(OutputCalls& calls, const OutputProducer& produce);

// The refusals of WriteOutputFile that need no writing (the log, a folder, a path that leads
// nowhere), so that a command can give up before its work.
std::optional<std::string> CheckOutputFile(OutputCalls& calls, const std::string& path);

// A file-size limit becomes the EFBIG error of the write that meets it, not a death by SIGXFSZ.
void IgnoreFileSizeSignal();

}  // namespace countylog
