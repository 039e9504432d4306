#include "run.h"

#include "screens/start_up.h"

namespace countylog {

Run::Run(SystemCalls& system, Display& display, KeySource& keys, ConsoleStreams streams)
    : stop_(plain_),
      console_(stop_, display, keys, streams),
      lineInput_(console_.Screen(), console_.Keys(), stop_),
      log_(system, stop_),
      index_(log_, stop_, recordBuffer_) {
  stop_.SetConsole(console_);
}

int Run::Execute() {
  try {
    StartUp(*this);
  } catch (const RunEnded& end) {
    return end.status;
  }
  // The menu loop only ends through the stop.
  return 0;
}

}  // namespace countylog
