// Writes that the end of a run cannot be held up by: once SIGTERM or SIGHUP has come, a
// descriptor that takes nothing gets a short grace, then what it did not take is dropped.
#pragma once

#include <chrono>
#include <string_view>

#include "console/console.h"

namespace countylog {

enum class WriteOutcome {
  Written,  // all of it
  Dropped,  // the run is ending and its grace ran out
  Gone,     // the descriptor refused it (closed terminal, EPIPE, EIO): write no more to it
};

// All of the bytes in as few writes as fd takes. `deadline` is the end's grace, shared by
// every write of one end: its default value means the grace has not started.
WriteOutcome WriteBounded(int fd, std::string_view bytes,
                          std::chrono::steady_clock::time_point& deadline);

// A redirected standard output: the report's write is bounded like the screen's.
class BoundedOutput final : public ReportOutput {
 public:
  explicit BoundedOutput(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    if (!gone_) gone_ = WriteBounded(fd_, text, deadline_) == WriteOutcome::Gone;
  }

 private:
  int fd_;
  bool gone_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace countylog
