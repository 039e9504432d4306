#include "run.h"

#include <new>

#include "screens/start_up.h"

namespace countylog {

Run::Run(SystemCalls& system, Display& display, KeySource& keys, ConsoleStreams streams)
    : stop_(plain_),
      console_(stop_, display, keys, streams),
      lineInput_(console_.Screen(), console_.Keys(), stop_),
      log_(system, stop_),
      index_(log_, stop_) {
  stop_.SetConsole(console_);
}

int Run::Execute() {
  try {
    try {
      StartUp(*this);
    } catch (const std::bad_alloc&) {
      // Texts are the only memory taken after the start-up: it ends like any other failure.
      stop_.FatalError(error::kOutOfStringSpace);
    }
  } catch (const RunEnded& end) {
    return end.status;
  }
  // The menu loop only ends through the stop.
  return 0;
}

}  // namespace countylog
