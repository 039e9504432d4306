// COU.DAT: a file of fixed 58-byte records addressed by 1-based number.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>

#include "log/county_record.h"
#include "log/system_calls.h"
#include "stop/stop.h"

namespace countylog {

// errno to the fatal error number, for each kind of call.
enum class FileStep { Directory, Open, Create, Read, Write, Sync, Length, Close, Lock };
int ErrorForErrno(int err, FileStep step);

// Whether a record write is synced at once, or left for one SyncLog after many writes.
enum class SyncMode { Immediate, Deferred };

// How long an append waits for another run to release the log before it gives up.
inline constexpr int kLockWaitMilliseconds = 5000;
// The longest nap between two tries of a held lock: a lock given up for longer than this is
// seen by every run waiting for it.
inline constexpr int kLongestLockNap = 8;

class LogFile final : public RecordFileHandle {
 public:
  LogFile(SystemCalls& system, Stop& stop) : system_(system), stop_(stop) {}
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Each failing operation reports the place it was called from.
  void OpenLog(std::source_location where = std::source_location::current());
  std::int16_t CountRecords(std::source_location where = std::source_location::current());
  void ReadRecord(std::int32_t number, CountyRecord& record,
                  std::source_location where = std::source_location::current());
  // Records first to first + count - 1 into the front of bytes, in as few positioned reads as
  // the system allows; for the start-up only, every other read is one record.
  void ReadRecords(std::int32_t first, int count, std::span<std::uint8_t> bytes,
                   std::source_location where = std::source_location::current());
  void WriteRecord(std::int32_t number, const CountyRecord& record, SyncMode sync = SyncMode::Immediate,
                   std::source_location where = std::source_location::current());
  // Records first, first + 1, ... in one positioned write (more only where the system writes
  // less); written counts the whole records on the file so far, also when it fails. With the
  // sync deferred, their way to the disk is started at the next UnlockLog.
  void WriteRecords(std::int32_t first, std::span<const CountyRecord> records, std::size_t& written,
                    SyncMode sync, std::source_location where = std::source_location::current());
  // The records written so far reach the medium.
  void SyncLog(std::source_location where = std::source_location::current());
  // The log's exclusive lock, for one append at a time among all runs on the file. Waits at
  // most kLockWaitMilliseconds for another run to release it, then ends with "Permission denied".
  void LockLog(std::source_location where = std::source_location::current());
  void UnlockLog(std::source_location where = std::source_location::current());
  void CloseLog();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // Whole records in the file, unclipped; start-up refuses more than 32,767.
  std::int64_t WholeRecords(std::source_location where = std::source_location::current());

  void CloseQuietly() override { CloseLog(); }

 private:
  [[noreturn]] void FailWrite(int err, FileStep step, const std::source_location& where);

  SystemCalls& system_;
  Stop& stop_;
  int fd_ = -1;
  std::string path_;
  bool unsynced_ = false;  // a deferred write waits for SyncLog
  // The last deferred write, to be started on its way to the disk at the unlock.
  off_t pendingFrom_ = 0;
  off_t pendingBytes_ = 0;
};

}  // namespace countylog
