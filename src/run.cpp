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

int Run::EndAtStart(int failure) {
  try {
    stop_.FatalError(ErrorForErrno(failure, FileStep::Open));
  } catch (const RunEnded& end) {
    return end.status;
  }
}

int Run::Execute() {
  bool outOfMemory = false;
  for (;;) {
    try {
      if (outOfMemory) {
        // Texts are the only memory taken after the start-up: it ends like any other failure.
        // Should the stop itself run short, it ends at once with the status it has.
        stop_.FatalError(error::kOutOfStringSpace);
      }
      StartUp(*this);
      // The menu loop only ends through the stop.
      return 0;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const RunEnded& end) {
      return end.status;
    }
  }
}

int EndOutOfMemoryAtStart() {
  PlainStopConsole plain;
  Stop stop(plain);
  return stop.FatalErrorAtStart(error::kOutOfStringSpace);
}

}  // namespace countylog
