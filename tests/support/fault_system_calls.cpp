/*
 * Stands between the program and another SystemCalls, keeping a record of the calls and letting
 * rules change how they turn out. An override opens a record with Begin, fills in its arguments,
 * asks FaultFor for a fault, then passes the outcome through Finish. The order matters: rules see
 * the record, so the arguments must be in it before they are asked. A fault with a nonzero err
 * becomes errno and a failure result, except in Sleep; other faults redirect a path or shorten a
 * write and let the call go on.
 */
#include "fault_system_calls.h"

#include <fcntl.h>

#include <cerrno>

namespace countylog::testing {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// kind added without a name. A new kind also needs a larger kindCounts_, which is indexed by the
// enumerator's value.
std::string_view CallName(CallKind kind) {
  switch (kind) {
    case CallKind::Open: return "Open";
    case CallKind::Pread: return "Pread";
    case CallKind::Pwrite: return "Pwrite";
    case CallKind::Fstat: return "Fstat";
    case CallKind::Fdatasync: return "Fdatasync";
    case CallKind::Close: return "Close";
    case CallKind::CurrentDirectory: return "CurrentDirectory";
    case CallKind::LockFile: return "LockFile";
    case CallKind::UnlockFile: return "UnlockFile";
    case CallKind::Sleep: return "Sleep";
  }
  return "?";
}

// The numbers are captured by value because the rule outlives this call. Counting starts at 1, so
// an index of 0 matches nothing.
void FaultSystemCalls::FailCall(int index, int err) {
  AddRule([index, err](const Call& call) -> std::optional<Fault> {
    if (call.index == index) return Fault::Errno(err);
    return std::nullopt;
  });
}

void FaultSystemCalls::FailCall(CallKind kind, int kindIndex, int err) {
  AddRule([kind, kindIndex, err](const Call& call) -> std::optional<Fault> {
    if (call.kind == kind && call.kindIndex == kindIndex) return Fault::Errno(err);
    return std::nullopt;
  });
}

void FaultSystemCalls::FailEvery(CallKind kind, int err) {
  AddRule([kind, err](const Call& call) -> std::optional<Fault> {
    if (call.kind == kind) return Fault::Errno(err);
    return std::nullopt;
  });
}

// Only Pwrite reads shortWrite. ShortWrite(2, 10) leaves the first Pwrite whole and cuts a second
// one of 58 bytes to its first 10, which then return as a partial count.
void FaultSystemCalls::ShortWrite(int pwriteIndex, std::size_t bytes) {
  AddRule([pwriteIndex, bytes](const Call& call) -> std::optional<Fault> {
    if (call.kind == CallKind::Pwrite && call.kindIndex == pwriteIndex) {
      return Fault::ShortWrite(bytes);
    }
    return std::nullopt;
  });
}

int FaultSystemCalls::CountOf(CallKind kind) const {
  return kindCounts_[static_cast<std::size_t>(kind)];
}

std::string FaultSystemCalls::Trace() const {
  std::string line;
  for (const Call& call : calls_) {
    if (!line.empty()) line += ' ';
    line += CallName(call.kind);
    if (call.kind == CallKind::Open) {
      // The access mode is a field of values, not separate bits, and O_RDONLY is 0 on Linux, so it
      // has to be masked out and compared.
      const int access = call.flags & O_ACCMODE;
      line += access == O_RDWR ? "(O_RDWR" : access == O_WRONLY ? "(O_WRONLY" : "(O_RDONLY";
      if (call.flags & O_CREAT) line += "|O_CREAT";
      if (call.flags & O_EXCL) line += "|O_EXCL";
      line += ')';
    }
    // The errno is shown as a number: an Open for O_RDWR|O_CREAT that failed with ENOENT, 2 on
    // Linux, reads "Open(O_RDWR|O_CREAT)=E2".
    if (call.result < 0) line += "=E" + std::to_string(call.err);
  }
  return line;
}

// Both numbers are taken before the push, so the first call gets index 1 and kindIndex 1. The
// reference points into calls_ and holds only until the next Begin, which may move the vector's
// storage.
Call& FaultSystemCalls::Begin(CallKind kind) {
  Call call;
  call.kind = kind;
  call.index = CallCount() + 1;
  call.kindIndex = ++kindCounts_[static_cast<std::size_t>(kind)];
  calls_.push_back(std::move(call));
  return calls_.back();
}

// A fault with err 0 also ends the search, so a rule that redirects a path hides later rules that
// would have failed the same call.
std::optional<Fault> FaultSystemCalls::FaultFor(const Call& call) const {
  for (const FaultRule& rule : rules_) {
    if (auto fault = rule(call)) return fault;
  }
  return std::nullopt;
}

long FaultSystemCalls::Finish(Call& call, long result) {
  // Saved first so that nothing done to the record can change the errno the caller will read. On
  // success err is stored as 0, since errno then may hold a leftover from an earlier call.
  const int saved = errno;
  call.result = result;
  call.err = result < 0 ? saved : 0;
  errno = saved;
  return result;
}

namespace {

// A fault that only sets errno: the call fails without reaching the system.
bool Fails(const std::optional<Fault>& fault) { return fault && fault->err != 0; }

}  // namespace

int FaultSystemCalls::Open(const char* path, int flags, mode_t mode) {
  Call& call = Begin(CallKind::Open);
  call.path = path;
  call.flags = flags;
  call.mode = mode;
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  if (Fails(fault)) {
    errno = fault->err;
    return static_cast<int>(Finish(call, -1));
  }
  // The record keeps the path asked for even when another one is opened. The string is a named
  // local so that c_str() stays valid during the call.
  const std::string target = fault && fault->path ? *fault->path : std::string(path);
  return static_cast<int>(Finish(call, real_.Open(target.c_str(), flags, mode)));
}

ssize_t FaultSystemCalls::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  Call& call = Begin(CallKind::Pread);
  call.fd = fd;
  call.count = count;
  call.offset = offset;
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  if (Fails(fault)) {
    errno = fault->err;
    return Finish(call, -1);
  }
  return Finish(call, real_.Pread(fd, buffer, count, offset));
}

ssize_t FaultSystemCalls::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  Call& call = Begin(CallKind::Pwrite);
  call.fd = fd;
  call.count = count;
  call.offset = offset;
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  if (Fails(fault)) {
    errno = fault->err;
    return Finish(call, -1);
  }
  std::size_t passed = count;
  // A limit at or above count changes nothing: 100 against a write of 58 still passes 58.
  if (fault && fault->shortWrite && *fault->shortWrite < count) passed = *fault->shortWrite;
  if (passed == 0) return Finish(call, 0);  // the system took nothing
  return Finish(call, real_.Pwrite(fd, buffer, passed, offset));
}

// The real call comes in as a callable so that it runs only after the rules have let it through.
// The lambdas may capture by reference because they are run before this returns.
template <typename Real>
int FaultSystemCalls::OnDescriptor(CallKind kind, int fd, Real real) {
  Call& call = Begin(kind);
  call.fd = fd;
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  if (Fails(fault)) {
    errno = fault->err;
    return static_cast<int>(Finish(call, -1));
  }
  return static_cast<int>(Finish(call, real()));
}

int FaultSystemCalls::Fstat(int fd, struct stat* status) {
  return OnDescriptor(CallKind::Fstat, fd, [&] { return real_.Fstat(fd, status); });
}

int FaultSystemCalls::Fdatasync(int fd) {
  return OnDescriptor(CallKind::Fdatasync, fd, [&] { return real_.Fdatasync(fd); });
}

int FaultSystemCalls::Close(int fd) {
  Call& call = Begin(CallKind::Close);
  call.fd = fd;
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  // A failing close still releases the descriptor, as on Linux.
  const int result = real_.Close(fd);
  if (Fails(fault)) {
    // Set after the real close, which can change errno itself. The fault decides the result even
    // when the real close succeeded.
    errno = fault->err;
    return static_cast<int>(Finish(call, -1));
  }
  return static_cast<int>(Finish(call, result));
}

bool FaultSystemCalls::CurrentDirectory(std::string& path) {
  Call& call = Begin(CallKind::CurrentDirectory);
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  if (Fails(fault)) {
    errno = fault->err;
    Finish(call, -1);
    return false;
  }
  if (fault && fault->path) {
    path = *fault->path;
  } else if (!real_.CurrentDirectory(path)) {
    Finish(call, -1);
    return false;
  }
  // Recorded only on success, so a failed call leaves path empty in its record.
  call.path = path;
  Finish(call, 0);
  return true;
}

int FaultSystemCalls::LockFile(int fd) {
  return OnDescriptor(CallKind::LockFile, fd, [&] { return real_.LockFile(fd); });
}

int FaultSystemCalls::UnlockFile(int fd) {
  return OnDescriptor(CallKind::UnlockFile, fd, [&] { return real_.UnlockFile(fd); });
}

void FaultSystemCalls::Sleep(int milliseconds) {
  Call& call = Begin(CallKind::Sleep);
  call.count = static_cast<std::size_t>(milliseconds);
  const auto fault = FaultFor(call);
  call.faulted = fault.has_value();
  // Any fault skips the wait, whatever its err, and the call is still recorded with result 0 and
  // err 0.
  if (!fault) real_.Sleep(milliseconds);
  Finish(call, 0);
}

}  // namespace countylog::testing
