// System calls for tests: every call is recorded, and rules can make any of them fail.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/system_calls.h"

namespace countylog::testing {

enum class CallKind { Open, Pread, Pwrite, Fstat, Fdatasync, Close, CurrentDirectory, LockFile, UnlockFile, Sleep };
std::string_view CallName(CallKind kind);

// One call, as it was asked for and how it came out.
struct Call {
  CallKind kind = CallKind::Open;
  int index = 0;      // 1-based among all calls
  int kindIndex = 0;  // 1-based among the calls of this kind
  std::string path;   // Open: the path asked for; CurrentDirectory: the directory reported
  int flags = 0;      // Open
  mode_t mode = 0;    // Open
  int fd = -1;        // every call on a descriptor
  std::size_t count = 0;  // Pread, Pwrite: bytes; Sleep: milliseconds
  off_t offset = 0;
  long result = 0;    // the call's return value (CurrentDirectory: 0 or -1)
  int err = 0;        // errno when result is -1
  bool faulted = false;
};

// What happens to one call instead of the plain system call.
struct Fault {
  int err = 0;                            // fail with this errno; the system is not called
  std::optional<std::size_t> shortWrite;  // Pwrite: hand only this many bytes to the system
  std::optional<std::string> path;        // Open: open this path; CurrentDirectory: report it

  static Fault Errno(int err) { return Fault{err, std::nullopt, std::nullopt}; }
  static Fault ShortWrite(std::size_t bytes) { return Fault{0, bytes, std::nullopt}; }
  static Fault Path(std::string path) { return Fault{0, std::nullopt, std::move(path)}; }
};

// Looks at a call before it runs (result and err not yet set) and may give it a fault.
using FaultRule = std::function<std::optional<Fault>(const Call&)>;

class FaultSystemCalls final : public SystemCalls {
 public:
  FaultSystemCalls() : real_(posix_) {}
  explicit FaultSystemCalls(SystemCalls& real) : real_(real) {}

  // Rules are asked in the order added; the first fault given wins.
  void AddRule(FaultRule rule) { rules_.push_back(std::move(rule)); }
  void ClearRules() { rules_.clear(); }
  // The index-th call of all (1-based) fails with err.
  void FailCall(int index, int err);
  // The kindIndex-th call of one kind fails with err.
  void FailCall(CallKind kind, int kindIndex, int err);
  // Every call of one kind fails with err.
  void FailEvery(CallKind kind, int err);
  // The pwriteIndex-th Pwrite writes only the first bytes of its data.
  void ShortWrite(int pwriteIndex, std::size_t bytes);

  const std::vector<Call>& Calls() const { return calls_; }
  int CallCount() const { return static_cast<int>(calls_.size()); }
  int CountOf(CallKind kind) const;
  // The calls as one line, "CurrentDirectory Open(O_RDWR) Fstat Pread ...", for messages.
  std::string Trace() const;

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int Fstat(int fd, struct stat* status) override;
  int Fdatasync(int fd) override;
  int Close(int fd) override;
  bool CurrentDirectory(std::string& path) override;
  int LockFile(int fd) override;
  int UnlockFile(int fd) override;
  // A Sleep given any fault returns at once: a test of a long wait need not wait.
  void Sleep(int milliseconds) override;

 private:
  Call& Begin(CallKind kind);
  std::optional<Fault> FaultFor(const Call& call) const;
  // Sets result and err from a finished call; errno keeps its value.
  long Finish(Call& call, long result);
  // A call on a descriptor that fails before it is made or is made for real by `real`.
  template <typename Real>
  int OnDescriptor(CallKind kind, int fd, Real real);

  PosixSystemCalls posix_;
  SystemCalls& real_;
  std::vector<FaultRule> rules_;
  std::vector<Call> calls_;
  std::array<int, 10> kindCounts_{};
};

}  // namespace countylog::testing
