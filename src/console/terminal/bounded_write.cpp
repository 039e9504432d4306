#include "console/terminal/bounded_write.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal/signals.h"

namespace countylog {

namespace {

// For one write: once the run is ending, a timer cuts every blocked write short, so that a
// descriptor that takes nothing holds the end up for a short grace at most.
class EndingWrites {
 public:
  explicit EndingWrites(std::chrono::steady_clock::time_point& deadline) : deadline_(deadline) {}
  EndingWrites(const EndingWrites&) = delete;
  EndingWrites& operator=(const EndingWrites&) = delete;
  ~EndingWrites() {
    if (!armed_) return;
    const struct itimerval off {};
    (void)::setitimer(ITIMER_REAL, &off, nullptr);
  }

  // True once the run is ending and its grace is over: what is not taken at once is dropped.
  bool Late() {
    if (!signals::Ending()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (deadline_ == std::chrono::steady_clock::time_point{}) deadline_ = now + kGrace;
    if (!armed_) {
      struct itimerval tick {};
      tick.it_interval.tv_usec = kTick;
      tick.it_value.tv_usec = kTick;
      armed_ = ::setitimer(ITIMER_REAL, &tick, nullptr) == 0;
    }
    return now >= deadline_;
  }

 private:
  static constexpr std::chrono::milliseconds kGrace{300};
  static constexpr suseconds_t kTick = 20000;
  std::chrono::steady_clock::time_point& deadline_;
  bool armed_ = false;
};

}  // namespace

WriteOutcome WriteBounded(int fd, std::string_view bytes,
                          std::chrono::steady_clock::time_point& deadline) {
  EndingWrites ending(deadline);
  while (!bytes.empty()) {
    const bool late = ending.Late();
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      if (late || ending.Late()) return WriteOutcome::Dropped;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (late) return WriteOutcome::Dropped;
      struct pollfd out {fd, POLLOUT, 0};
      (void)::poll(&out, 1, -1);
    } else {
      return WriteOutcome::Gone;
    }
  }
  return WriteOutcome::Written;
}

}  // namespace countylog
