// COU.DAT for the companion commands: read and appended through the interactive program's own
// file and index code; every failure becomes a CommandFailure naming the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/county_index.h"
#include "log/county_record.h"
#include "log/log_file.h"
#include "log/system_calls.h"
#include "stop/stop.h"

namespace countylog {

// A command's failure: the message for standard error, exit status 1.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A line for standard error about the log that is no failure.
using LogNotice = std::function<void(const std::string& line)>;

class CommandLog {
 public:
  explicit CommandLog(SystemCalls& system);
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // COU.DAT is in the current directory.
  static bool Exists();
  // Opens the log (creating an empty one when missing, as the interactive program does) and
  // loads its index; refuses more than 32,767 records. A torn last record is told through notice.
  void Open(const LogNotice& notice = {});
  std::int16_t Count() const { return index_.RecordCount(); }
  bool Full() const { return index_.Full(); }
  // The records in file order.
  std::vector<CountyRecord> ReadAll();
  // Record numbers in the index's order (the Search screen's).
  std::vector<std::int16_t> IndexOrder() const;
  // At most this many records go in one write under one hold of the lock.
  static constexpr std::size_t kBatchRecords = 4096;
  // Records at the log's end, through the Add screen's locked path, in one write under one
  // hold of the lock, their sync left for Sync: as many as the log has room for (other runs may
  // fill it meanwhile). written counts those on the file, also when it fails. After a hold
  // that took long (a slow disk) the lock is left free long enough for every waiting run to
  // take it, so that a run adding a record beside an import waits at most about one hold.
  // The records are counted, not indexed: IndexOrder then lists those the log held before.
  void AppendBatch(std::span<const CountyRecord> records, std::size_t& written);
  // The records appended so far reach the disk.
  void Sync();
  // The lock each append takes, held between the two for a change beside the log (COU.FIX);
  // Lock waits as Add does, then fails with "Permission denied".
  void Lock();
  void Unlock();
  // False once a failure (or another run filling the log) has ended its use.
  bool IsOpen() const { return log_.IsOpen(); }

 private:
  template <typename F>
  void Guarded(F&& step);

  SystemCalls& system_;
  bool longHold_ = false;  // the last hold took long: others get their turn first
  SilentStopConsole console_;  // a command shows no screen and waits for no key
  Stop stop_{console_};
  LogFile log_;
  CountyIndex index_;
};

// The line for a log whose last bytes are no whole record, or "" when it ends on a record.
std::string TornTailNotice(std::int64_t fileSize);

// The records of a log read whole, in memory of their own: a long log in huge pages where the
// system has them (one fault for a full log, not one for each 4 KiB of it).
class LogRecords {
 public:
  LogRecords() = default;
  // Room for count records, all zero; std::bad_alloc when there is none.
  explicit LogRecords(std::size_t count);
  LogRecords(LogRecords&& other) noexcept;
  LogRecords& operator=(LogRecords&& other) noexcept;
  LogRecords(const LogRecords&) = delete;
  LogRecords& operator=(const LogRecords&) = delete;
  ~LogRecords();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  CountyRecord* data() { return records_; }
  const CountyRecord* data() const { return records_; }
  CountyRecord* begin() { return records_; }
  CountyRecord* end() { return records_ + size_; }
  const CountyRecord* begin() const { return records_; }
  const CountyRecord* end() const { return records_ + size_; }
  const CountyRecord& operator[](std::size_t i) const { return records_[i]; }
  // The first count records only (a log found shorter than its length said).
  void KeepFirst(std::size_t count) { size_ = count < size_ ? count : size_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mappedBytes_ = 0;
  CountyRecord* records_ = nullptr;
  std::size_t size_ = 0;
};

// The log read whole in large reads, for the reading commands: CommandFailure when there is
// no log. A torn last record is told through notice.
LogRecords ReadLogRecords(SystemCalls& system, const LogNotice& notice);

// The same a block at a time, for a command that reads the records once in file order, so that
// memory does not grow with the log: opening fails as ReadLogRecords does, and so does a read.
class LogRecordReader {
 public:
  LogRecordReader(SystemCalls& system, const LogNotice& notice);
  ~LogRecordReader();
  LogRecordReader(const LogRecordReader&) = delete;
  LogRecordReader& operator=(const LogRecordReader&) = delete;

  // The whole records the log held when it was opened.
  std::size_t Count() const { return count_; }
  // The next whole records, as many as fit the block; none once all are read (or once the log
  // was found cut short meanwhile).
  std::span<const CountyRecord> Next(std::span<CountyRecord> block);
  // From the first record again, for a command that reads the log twice.
  void Restart() {
    read_ = 0;
    ended_ = false;
  }

 private:
  [[noreturn]] void Fail(FileStep step) const;

  SystemCalls& system_;
  std::string path_;
  int fd_ = -1;
  std::size_t count_ = 0;
  std::size_t read_ = 0;  // records read so far
  bool ended_ = false;
};

}  // namespace countylog
