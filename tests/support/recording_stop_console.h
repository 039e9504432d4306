// A StopConsole for tests: keeps what the stop wrote and what it did.
#pragma once

#include <string>
#include <string_view>

#include "stop/stop.h"

namespace countylog::testing {

class RecordingStopConsole final : public StopConsole {
 public:
  explicit RecordingStopConsole(bool bothConsole = false) : bothConsole_(bothConsole) {}
  void WriteOutput(std::string_view text) override { output += text; }
  bool BothConsole() override { return bothConsole_; }
  void Pause() override { ++pauses; }
  void DiscardTypeAhead() override { ++discards; }
  void WaitAnyKey() override { ++keyWaits; }
  void HandBack() override { ++handBacks; }

  std::string output;
  int pauses = 0;
  int discards = 0;
  int keyWaits = 0;
  int handBacks = 0;

 private:
  bool bothConsole_;
};

// Runs f and returns the status the run ended with; fails the test if it did not end.
template <typename F>
int EndStatus(F&& f) {
  try {
    f();
  } catch (const RunEnded& end) {
    return end.status;
  }
  return -1;
}

}  // namespace countylog::testing
