#include "commands/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/system_calls.h"


namespace countylog {

int PosixOutputCalls::Lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int PosixOutputCalls::Stat(const char* path, struct stat* status) { return ::stat(path, status); }
ssize_t PosixOutputCalls::Readlink(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}
int PosixOutputCalls::Open(const char* path, int flags, mode_t mode) {
  return Retried([&] { return ::open(path, flags, mode); });
}
int PosixOutputCalls::Connect(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (Retried([&] { return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address); }) < 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}
int PosixOutputCalls::Fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
ssize_t PosixOutputCalls::Write(int fd, const void* buffer, std::size_t count) {
  return Retried([&] { return ::write(fd, buffer, count); });
}
int PosixOutputCalls::Fsync(int fd) { return Retried([&] { return ::fsync(fd); }); }
int PosixOutputCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixOutputCalls::Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int PosixOutputCalls::Link(const char* from, const char* to) {
  return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
int PosixOutputCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int PosixOutputCalls::Unlink(const char* path) { return ::unlink(path); }
int PosixOutputCalls::Close(int fd) {
  // Linux releases the descriptor even when close is interrupted.
  const int result = ::close(fd);
  return result < 0 && errno == EINTR ? 0 : result;
}

bool DescriptorSink::Write(std::string_view bytes) {
  if (failure_ != 0) {
    errno = failure_;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = calls_.Write(fd_, bytes.data(), bytes.size());
    if (n <= 0) {
      failure_ = n < 0 ? errno : EIO;
      errno = failure_;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

OutputBuffer::OutputBuffer(ByteSink& sink)
    // Room for a write and the longest record after it.
    : sink_(sink), bytes_(std::make_unique_for_overwrite<char[]>(kWriteSize + kWriteSize / 4)),
      size_(kWriteSize + kWriteSize / 4) {}

void OutputBuffer::Take() {
  if (size_ - used_ < text_.size()) Grow(text_.size());
  std::memcpy(bytes_.get() + used_, text_.data(), text_.size());
  used_ += text_.size();
  text_.clear();
}

void OutputBuffer::Grow(std::size_t most) {
  const std::size_t size = used_ + most;
  auto bytes = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(bytes.get(), bytes_.get(), used_);
  bytes_ = std::move(bytes);
  size_ = size;
}

void OutputBuffer::Hand() {
  if (!failed_ && !sink_.Write(std::string_view(bytes_.get(), used_))) failed_ = true;
  used_ = 0;
}

bool OutputBuffer::Finish() {
  TakeText();
  Hand();
  return !failed_;
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

constexpr const char* kLogName = "COU.DAT";
constexpr const char* kCorrectionsName = "COU.FIX";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kMostLinks = 40;  // as the kernel follows

// The named temporary that exists, for the ending signals' handler to remove: the process's
// only such state, set and cleared with those signals blocked.
struct NamedTemporary {
  char path[PATH_MAX] = {};
  volatile sig_atomic_t named = 0;
  struct sigaction previous[std::size(kEndingSignals)] = {};
  bool handled[std::size(kEndingSignals)] = {};
};
NamedTemporary namedTemporary;

extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (namedTemporary.named) ::unlink(namedTemporary.path);
  // The signal's own ending, once the handler returns and it is unblocked.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// The ending signals held back for one step that names or unnames the temporary.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = EndingSignals();
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// While it lives, an ending signal removes the named temporary before the run ends as that
// signal ends it. A signal the run was started ignoring stays ignored.
class TemporaryGuard {
 public:
  TemporaryGuard() {
    SignalsHeld held;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction& previous = namedTemporary.previous[i];
      ::sigaction(kEndingSignals[i], nullptr, &previous);
      namedTemporary.handled[i] = previous.sa_handler != SIG_IGN;
      if (namedTemporary.handled[i]) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  ~TemporaryGuard() {
    SignalsHeld held;
    namedTemporary.named = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (namedTemporary.handled[i]) {
        ::sigaction(kEndingSignals[i], &namedTemporary.previous[i], nullptr);
      }
    }
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // Makes the name (a step that returns as its call does) with the signals held, so that the
  // handler knows of it the moment it exists.
  template <typename Step>
  int Name(const std::string& path, Step&& step) {
    SignalsHeld held;
    if (path.size() >= sizeof namedTemporary.path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int result = step();
    if (result >= 0) {
      std::memcpy(namedTemporary.path, path.c_str(), path.size() + 1);
      namedTemporary.named = 1;
    }
    return result;
  }
  // The name given up: renamed onto its place, or removed.
  template <typename Step>
  int Unname(Step&& step) {
    SignalsHeld held;
    const int result = step();
    if (result == 0) namedTemporary.named = 0;
    return result;
  }
};

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// The folder a path's last name lives in: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Failure {
  std::string reason;
};
[[noreturn]] void Fail(int err) { throw Failure{std::strerror(err)}; }

// Whether the corrections file is among the files refused: it is, but to its own writer.
enum class CorrectionsFile { Refused, Written };

class OutputWriter {
 public:
  OutputWriter(OutputCalls& calls, const std::string& path,
               CorrectionsFile corrections = CorrectionsFile::Refused)
      : calls_(calls), path_(path), correctionsWritten_(corrections == CorrectionsFile::Written) {
    struct stat status {};
    if (calls_.Stat(kLogName, &status) == 0) log_ = IdentityOf(status);
    if (!correctionsWritten_ && calls_.Stat(kCorrectionsName, &status) == 0) {
      corrections_ = IdentityOf(status);
    }
    if (calls_.Stat(".", &status) == 0) here_ = IdentityOf(status);
  }

  // The file the path leads to, refused where no output may go.
  struct Place {
    std::string at;  // no link: the path of the file itself, or of the one to make
    bool exists = false;
    struct stat status {};
  };
  Place Resolve() const {
    Place place{path_};
    // Through the links to the file they name, refusing the log at every step.
    for (int hops = 0;; ++hops) {
      if (hops > kMostLinks) Fail(ELOOP);
      Refuse(place.at);
      if (calls_.Lstat(place.at.c_str(), &place.status) < 0) {
        if (errno != ENOENT) Fail(errno);
        break;
      }
      if (!S_ISLNK(place.status.st_mode)) {
        place.exists = true;
        break;
      }
      place.at = LinkTarget(place.at);
    }
    if (place.exists) RefuseIdentity(IdentityOf(place.status));
    // A name ending in '/' can only be a folder.
    if ((place.exists && S_ISDIR(place.status.st_mode)) ||
        (!place.exists && place.at.ends_with('/'))) {
      throw Failure{"is a directory"};
    }
    return place;
  }

  void Write(const OutputProducer& produce) {
    const Place place = Resolve();
    if (place.exists && !S_ISREG(place.status.st_mode)) {
      WriteThrough(place.at, place.status, produce);
    } else {
      Replace(place.at, place.exists, produce);
    }
  }

 private:
  void Refuse(const std::string& at) const {
    struct stat status {};
    if (calls_.Stat(at.c_str(), &status) == 0) RefuseIdentity(IdentityOf(status));
    // A file made under the log's own name would be read as the log.
    const std::string name = LastNameOf(at);
    if ((name == kLogName || (name == kCorrectionsName && !correctionsWritten_)) && here_ &&
        calls_.Stat(FolderOf(at).c_str(), &status) == 0 && IdentityOf(status) == *here_) {
      throw Failure{name == kLogName ? "that is the log itself; nothing written"
                                     : "that is the log's corrections file; nothing written"};
    }
  }

  void RefuseIdentity(const Identity& identity) const {
    if (log_ && identity == *log_) throw Failure{"that is the log itself; nothing written"};
    if (corrections_ && identity == *corrections_) {
      throw Failure{"that is the log's corrections file; nothing written"};
    }
  }

  // Where a symbolic link points, as a path from the current directory.
  std::string LinkTarget(const std::string& link) const {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = calls_.Readlink(link.c_str(), target.data(), target.size());
    if (n < 0) Fail(errno);
    if (static_cast<std::size_t>(n) >= target.size()) Fail(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/')) return target;
    const std::string folder = FolderOf(link);
    return folder == "/" ? "/" + target : folder + "/" + target;
  }

  // A device, FIFO or socket takes the bytes where it is.
  void WriteThrough(const std::string& at, const struct stat& status, const OutputProducer& produce) {
    const int fd = S_ISSOCK(status.st_mode)
                       ? calls_.Connect(at.c_str())
                       : calls_.Open(at.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) Fail(errno);
    Descriptor descriptor{calls_, fd};
    DescriptorSink sink(calls_, fd);
    produce(sink);
    if (sink.Failure() != 0) Fail(sink.Failure());
    if (descriptor.Close() < 0) Fail(errno);
  }

  void Replace(const std::string& at, bool exists, const OutputProducer& produce) {
    struct stat old {};
    if (exists) {
      // The same test the kernel makes of a writer, without touching the file.
      const int fd = calls_.Open(at.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
      if (fd < 0) Fail(errno);
      Descriptor check{calls_, fd};
      if (calls_.Fstat(fd, &old) < 0) Fail(errno);
      RefuseIdentity(IdentityOf(old));
      if (check.Close() < 0) Fail(errno);
    }
    const std::string folder = FolderOf(at);
    // Replacing: private until it has the old file's mode; new: as the umask leaves it.
    const mode_t mode = exists ? 0600 : 0666;
    TemporaryGuard guard;
    std::string named;
    int fd = -1;
    struct stat proc {};
    if (calls_.Stat("/proc/self/fd", &proc) == 0) {
      fd = calls_.Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    }
    if (fd < 0) {
      for (int attempt = 0; fd < 0; ++attempt) {
        named = TemporaryName(folder, attempt);
        fd = guard.Name(named, [&] {
          return calls_.Open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        });
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) Fail(errno);
      }
    }
    Descriptor descriptor{calls_, fd};
    Temporary temporary{calls_, guard, named};
    if (exists) {
      // The owner where the program may set it; chown first, as it may clear set-id bits.
      (void)calls_.Fchown(fd, old.st_uid, old.st_gid);
      if (calls_.Fchmod(fd, old.st_mode & 07777) < 0) Fail(errno);
    }
    DescriptorSink sink(calls_, fd);
    produce(sink);
    if (sink.Failure() != 0) Fail(sink.Failure());
    if (calls_.Fsync(fd) < 0) Fail(errno);

    if (named.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      // A new file takes its name at once; an old one is replaced through a name beside it.
      if (!exists && calls_.Link(self.c_str(), at.c_str()) == 0) {
        SyncFolder(folder);
        if (descriptor.Close() < 0) Fail(errno);
        return;
      }
      if (!exists && errno != EEXIST) Fail(errno);
      for (int attempt = 0; named.empty(); ++attempt) {
        const std::string candidate = TemporaryName(folder, attempt);
        if (guard.Name(candidate, [&] { return calls_.Link(self.c_str(), candidate.c_str()); }) == 0) {
          named = candidate;
        } else if (errno != EEXIST || attempt >= 100) {
          Fail(errno);
        }
      }
      temporary.path = named;
    }
    if (descriptor.Close() < 0) Fail(errno);
    if (guard.Unname([&] { return calls_.Rename(named.c_str(), at.c_str()); }) < 0) Fail(errno);
    temporary.path.clear();
    SyncFolder(folder);
  }

  // The rename reaches the disk with the data; a folder that cannot be synced loses nothing
  // written.
  void SyncFolder(const std::string& folder) {
    const int fd = calls_.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    (void)calls_.Fsync(fd);
    (void)calls_.Close(fd);
  }

  static std::string TemporaryName(const std::string& folder, int attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(::getpid()) << 20) ^
                        (static_cast<unsigned long>(attempt) * 2654435761UL);
    std::string name = (folder == "/" ? "/" : folder + "/") + ".countylog-";
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 8; ++i, mix /= 36) name += kDigits[mix % 36];
    return name;
  }

  // A descriptor closed on every way out; Close reports the one close that counts.
  struct Descriptor {
    OutputCalls& calls;
    int fd;
    int Close() {
      const int result = calls.Close(fd);
      fd = -1;
      return result;
    }
    ~Descriptor() {
      if (fd >= 0) (void)calls.Close(fd);
    }
  };
  // A named temporary removed on every way out but its rename.
  struct Temporary {
    OutputCalls& calls;
    TemporaryGuard& guard;
    std::string path;
    ~Temporary() {
      if (!path.empty()) (void)guard.Unname([&] { return calls.Unlink(path.c_str()); });
    }
  };

  OutputCalls& calls_;
  const std::string& path_;
  bool correctionsWritten_;
  std::optional<Identity> log_, corrections_, here_;
};

}  // namespace

std::optional<std::string> CheckOutputFile(OutputCalls& calls, const std::string& path) {
  try {
    (void)OutputWriter(calls, path).Resolve();
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.reason;
  }
}

std::optional<std::string> WriteCorrectionsFile(OutputCalls& calls, const OutputProducer& produce) {
  const std::string path = kCorrectionsName;
  try {
    OutputWriter(calls, path, CorrectionsFile::Written).Write(produce);
    return std::nullopt;
  } catch (const Failure& failure) {
    return path + ": " + failure.reason;
  }
}

std::optional<std::string> WriteOutputFile(OutputCalls& calls, const std::string& path,
                                           const OutputProducer& produce) {
  try {
    OutputWriter(calls, path).Write(produce);
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.reason;
  }
}

}  // namespace countylog
