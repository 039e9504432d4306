#include "log/log_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace countylog {

namespace {

constexpr std::uint64_t kLargestPosition = 0xFFFFFFFFu;

// The system will not grant this access to the file, though it may grant less.
bool RefusesAccess(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// Byte position of a record, or nothing when it is not a record number or lies past 32 bits.
bool RecordPosition(std::int64_t number, off_t& position) {
  if (number < 1) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(number - 1) * kRecordLength;
  if (offset > kLargestPosition) return false;
  position = static_cast<off_t>(offset);
  return true;
}

}  // namespace

int ErrorForErrno(int err, FileStep step) {
  // Without a current directory there is no drive B: at all.
  if (step == FileStep::Directory) return error::kDeviceUnavailable;

  const bool opening = step == FileStep::Open || step == FileStep::Create;
  const bool positioned =
      step == FileStep::Read || step == FileStep::Write || step == FileStep::Length;

  switch (err) {
    case ENOENT:
    case ENOTDIR:
      if (opening) return error::kPathNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
      return error::kPermissionDenied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return error::kDiskNotReady;
    case EMEDIUMTYPE:
      return error::kDiskMediaError;
    case EIO:
      return error::kDeviceIoError;
    case ENOMEM:
      return error::kOutOfMemory;
    case ENOSPC:
    case EDQUOT:
      if (step == FileStep::Create) return error::kTooManyFiles;
      if (step == FileStep::Write || step == FileStep::Sync || step == FileStep::Close) {
        return error::kDiskFull;
      }
      break;
    case EMLINK:
      if (step == FileStep::Create) return error::kTooManyFiles;
      break;
    case EISDIR:
    case EMFILE:
    case ENFILE:
    case ELOOP:
    case ENAMETOOLONG:
    case EBADF:
      return error::kPathFileAccessError;
    case EINVAL:
    case EOVERFLOW:
    case EFBIG:
    case ESPIPE:
      if (positioned) return error::kBadRecordNumber;
      break;
    default:
      break;
  }
  if (opening) return error::kPathFileAccessError;
  if (step == FileStep::Length) return error::kBadRecordNumber;
  return error::kDeviceIoError;
}

LogFile::~LogFile() { CloseLog(); }

void LogFile::OpenLog(std::source_location where) {
  if (IsOpen()) return;

  std::string directory;
  if (!system_.CurrentDirectory(directory)) {
    stop_.FatalError(ErrorForErrno(errno, FileStep::Directory), where);
  }
  path_ = directory;
  if (path_.empty() || path_.back() != '/') path_ += '/';
  path_ += "COU.DAT";
  const char* path = path_.c_str();

  int fd = system_.Open(path, O_RDWR | O_CLOEXEC, 0);
  bool nameTaken = false;
  if (fd < 0 && errno == ENOENT) {
    // The first start: leave an empty log on disk, then open it like an existing one.
    const int created = system_.Open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (created < 0) {
      // Another program may have created it in the meantime; then it is simply opened.
      if (errno != EEXIST) stop_.FatalError(ErrorForErrno(errno, FileStep::Create), where);
      nameTaken = true;
    } else if (system_.Close(created) < 0) {
      stop_.FatalError(ErrorForErrno(errno, FileStep::Close), where);
    }
    fd = system_.Open(path, O_RDWR | O_CLOEXEC, 0);
    // The name is taken but leads to no file: a symbolic link to nothing. The exclusive create
    // made no file through it, and the directory is there: this is no missing path.
    if (fd < 0 && errno == ENOENT && nameTaken) {
      stop_.FatalError(error::kPathFileAccessError, where);
    }
  }
  // A log that may not be both read and written is still a log, with less access.
  if (fd < 0 && RefusesAccess(errno)) fd = system_.Open(path, O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0 && RefusesAccess(errno)) fd = system_.Open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) stop_.FatalError(ErrorForErrno(errno, FileStep::Open), where);

  fd_ = fd;
  stop_.RegisterOpenFile(this);
}

std::int64_t LogFile::WholeRecords(std::source_location where) {
  struct stat status {};
  if (system_.Fstat(fd_, &status) < 0) {
    stop_.FatalError(ErrorForErrno(errno, FileStep::Length), where);
  }
  return static_cast<std::int64_t>(status.st_size) / kRecordLength;
}

std::int16_t LogFile::CountRecords(std::source_location where) {
  const std::int64_t whole = WholeRecords(where);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFF));
}

void LogFile::ReadRecord(std::int32_t number, CountyRecord& record, std::source_location where) {
  off_t position = 0;
  if (!RecordPosition(number, position)) stop_.FatalError(error::kBadRecordNumber, where);

  const std::span<std::uint8_t, 58> bytes = record.Bytes();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = system_.Pread(fd_, bytes.data() + done, bytes.size() - done,
                                    position + static_cast<off_t>(done));
    if (n < 0) stop_.FatalError(ErrorForErrno(errno, FileStep::Read), where);
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  // What lies behind the end reads as zeros, not as what the buffer held before.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end(), std::uint8_t{0});
}

void LogFile::ReadRecords(std::int32_t first, int count, std::span<std::uint8_t> bytes,
                          std::source_location where) {
  off_t position = 0;
  off_t last = 0;
  const std::size_t size = static_cast<std::size_t>(count) * kRecordLength;
  if (count < 1 || size > bytes.size() || !RecordPosition(first, position) ||
      !RecordPosition(std::int64_t{first} + count - 1, last)) {
    stop_.FatalError(error::kBadRecordNumber, where);
  }

  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = system_.Pread(fd_, bytes.data() + done, size - done,
                                    position + static_cast<off_t>(done));
    if (n < 0) stop_.FatalError(ErrorForErrno(errno, FileStep::Read), where);
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  // As record by record: what lies behind the end reads as zeros.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(done),
            bytes.begin() + static_cast<std::ptrdiff_t>(size), std::uint8_t{0});
}

void LogFile::WriteRecord(std::int32_t number, const CountyRecord& record, SyncMode sync,
                          std::source_location where) {
  off_t position = 0;
  if (!RecordPosition(number, position)) stop_.FatalError(error::kBadRecordNumber, where);

  const std::span<const std::uint8_t, 58> bytes = record.Bytes();
  const ssize_t n = system_.Pwrite(fd_, bytes.data(), bytes.size(), position);
  if (n < 0) FailWrite(errno, FileStep::Write, where);
  if (static_cast<std::size_t>(n) < bytes.size()) {
    CloseLog();
    stop_.FatalError(error::kDiskFull, where);
  }
  // The record is on the medium before the next key is read.
  if (sync == SyncMode::Immediate) {
    SyncLog(where);
  } else {
    unsynced_ = true;
  }
}

void LogFile::WriteRecords(std::int32_t first, std::span<const CountyRecord> records,
                           std::size_t& written, SyncMode sync, std::source_location where) {
  written = 0;
  if (records.empty()) return;
  off_t position = 0;
  off_t last = 0;
  if (!RecordPosition(first, position) ||
      !RecordPosition(std::int64_t{first} + static_cast<std::int64_t>(records.size()) - 1, last)) {
    stop_.FatalError(error::kBadRecordNumber, where);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(records.data());
  const std::size_t size = records.size() * kRecordLength;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = system_.Pwrite(fd_, bytes + done, size - done, position + static_cast<off_t>(done));
    if (n < 0) FailWrite(errno, FileStep::Write, where);
    if (n == 0) {
      CloseLog();
      stop_.FatalError(error::kDiskFull, where);
    }
    done += static_cast<std::size_t>(n);
    written = done / kRecordLength;
  }
  if (sync == SyncMode::Immediate) {
    SyncLog(where);
  } else {
    unsynced_ = true;
    // Started on its way to the disk once the lock is given up (the start may wait for the
    // disk, which no other run should wait for): the one sync at the end waits for less.
    pendingFrom_ = position;
    pendingBytes_ = static_cast<off_t>(size);
  }
}

void LogFile::SyncLog(std::source_location where) {
  unsynced_ = false;  // a failed sync is reported, not tried again at the close
  if (system_.Fdatasync(fd_) < 0) FailWrite(errno, FileStep::Sync, where);
}

void LogFile::LockLog(std::source_location where) {
  // Appends hold the lock for a write and a sync: short naps, growing to a few milliseconds,
  // see it released soon without spinning.
  int waited = 0;
  int nap = 1;
  while (system_.LockFile(fd_) < 0) {
    const int err = errno;
    if (err != EAGAIN && err != EACCES) stop_.FatalError(ErrorForErrno(err, FileStep::Lock), where);
    if (waited >= kLockWaitMilliseconds) stop_.FatalError(error::kPermissionDenied, where);
    system_.Sleep(nap);
    waited += nap;
    nap = std::min(nap * 2, kLongestLockNap);
  }
}

void LogFile::UnlockLog(std::source_location where) {
  if (system_.UnlockFile(fd_) < 0) stop_.FatalError(ErrorForErrno(errno, FileStep::Lock), where);
  // A failure here is the sync's to report.
  if (pendingBytes_ > 0) (void)system_.StartWriteback(fd_, pendingFrom_, pendingBytes_);
  pendingBytes_ = 0;
}

void LogFile::FailWrite(int err, FileStep step, const std::source_location& where) {
  const int code = ErrorForErrno(err, step);
  // A full disk closes the log before the report; what was written stays.
  if (code == error::kDiskFull) CloseLog();
  stop_.FatalError(code, where);
}

void LogFile::CloseLog() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  stop_.UnregisterOpenFile(this);
  // Records written with the sync deferred still reach the medium when a failure ends the
  // batch early; past that every record was synced, and a failing close can lose nothing.
  if (unsynced_) {
    unsynced_ = false;
    (void)system_.Fdatasync(fd);
  }
  (void)system_.Close(fd);
}

}  // namespace countylog
