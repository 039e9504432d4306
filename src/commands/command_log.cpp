#include "commands/command_log.h"

#include <sys/stat.h>

namespace countylog {

CommandLog::CommandLog(SystemCalls& system)
    : log_(system, stop_), index_(log_, stop_) {}

bool CommandLog::Exists() {
  struct stat status {};
  return ::stat("COU.DAT", &status) == 0;
}

template <typename F>
void CommandLog::Guarded(F&& step) {
  try {
    step();
  } catch (const RunEnded& end) {
    const std::string name = log_.Path().empty() ? std::string("COU.DAT") : log_.Path();
    if (end.status == error::kOverflow) {
      throw CommandFailure(name + ": more than 32,767 records, more than a log can hold");
    }
    throw CommandFailure(name + ": " + std::string(ErrorMessage(end.status)));
  }
}

void CommandLog::Open(bool withIndex) {
  Guarded([&] {
    log_.OpenLog();
    if (withIndex) {
      index_.LoadIndex();
      indexed_ = true;
      return;
    }
    const std::int64_t whole = log_.WholeRecords();
    if (whole > kMaxRecords) stop_.FatalError(error::kOverflow);
    count_ = static_cast<std::int16_t>(whole);
  });
}

std::vector<CountyRecord> CommandLog::ReadAll() {
  std::vector<CountyRecord> records(static_cast<std::size_t>(Count()));
  Guarded([&] {
    for (std::size_t i = 0; i < records.size(); ++i) {
      log_.ReadRecord(static_cast<std::int32_t>(i + 1), records[i]);
    }
  });
  return records;
}

std::vector<std::int16_t> CommandLog::IndexOrder() const {
  std::vector<std::int16_t> order;
  for (int position = 1; position <= Count(); ++position) {
    order.push_back(index_.Entry(position).recordNumber);
  }
  return order;
}

void CommandLog::Append(const CountyRecord& record) {
  Guarded([&] { index_.AppendCounty(record); });
}

std::vector<CountyRecord> ReadLogRecords(SystemCalls& system) {
  // Reading never leaves a log behind where there was none.
  if (!CommandLog::Exists()) throw CommandFailure("no log here: COU.DAT does not exist");
  CommandLog log(system);
  log.Open(false);
  return log.ReadAll();
}

}  // namespace countylog
