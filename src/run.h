// Everything one run of the program owns; the entry point makes one, a test can make many.
#pragma once

#include "console/console.h"
#include "console/line_input.h"
#include "log/county_index.h"
#include "log/county_record.h"
#include "log/log_file.h"
#include "log/system_calls.h"
#include "stop/stop.h"

namespace countylog {

class Run {
 public:
  Run(SystemCalls& system, Display& display, KeySource& keys, ConsoleStreams streams);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The start-up and the menu loop; returns the exit status however the run ended.
  int Execute();
  // A run that cannot start (an internal descriptor could not be made): the report of errno
  // `failure`, then the end; returns the exit status.
  int EndAtStart(int failure);

  Stop& GetStop() { return stop_; }
  Console& GetConsole() { return console_; }
  TextScreen& Screen() { return console_.Screen(); }
  Keyboard& Keys() { return console_.Keys(); }
  LineInput& Input() { return lineInput_; }
  LogFile& Log() { return log_; }
  CountyIndex& Index() { return index_; }
  CountyRecord& RecordBuffer() { return recordBuffer_; }

 private:
  PlainStopConsole plain_;
  Stop stop_;
  Console console_;
  LineInput lineInput_;
  LogFile log_;
  CountyRecord recordBuffer_{};
  CountyIndex index_;
};

// Memory ran out before a run could be made: the report on plain standard output, the status.
int EndOutOfMemoryAtStart();

}  // namespace countylog
