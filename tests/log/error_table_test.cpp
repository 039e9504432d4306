#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "log/log_file.h"
#include "stop/stop.h"

namespace countylog {
namespace {

struct Row {
  int err;
  FileStep step;
  int expected;
};

constexpr const char* StepName(FileStep step) {
  switch (step) {
    case FileStep::Directory: return "Directory";
    case FileStep::Open: return "Open";
    case FileStep::Create: return "Create";
    case FileStep::Read: return "Read";
    case FileStep::Write: return "Write";
    case FileStep::Sync: return "Sync";
    case FileStep::Length: return "Length";
    case FileStep::Close: return "Close";
    case FileStep::Lock: return "Lock";
  }
  return "?";
}

TEST(ErrorForErrnoTest, MapsEverySystemErrorOntoItsMessage) {
  using S = FileStep;
  namespace e = error;
  const Row rows[] = {
      // No current directory: no drive B:, whatever the reason.
      {ENOENT, S::Directory, e::kDeviceUnavailable},
      {EACCES, S::Directory, e::kDeviceUnavailable},
      {ENAMETOOLONG, S::Directory, e::kDeviceUnavailable},
      // The log's directory is missing.
      {ENOENT, S::Open, e::kPathNotFound},
      {ENOENT, S::Create, e::kPathNotFound},
      {ENOTDIR, S::Create, e::kPathNotFound},
      {ENOENT, S::Read, e::kDeviceIoError},
      // Write protection and locks, on any step.
      {EACCES, S::Open, e::kPermissionDenied},
      {EPERM, S::Create, e::kPermissionDenied},
      {EROFS, S::Create, e::kPermissionDenied},
      {EROFS, S::Write, e::kPermissionDenied},
      {ETXTBSY, S::Open, e::kPermissionDenied},
      {EAGAIN, S::Read, e::kPermissionDenied},
      {EACCES, S::Sync, e::kPermissionDenied},
      // The drive and its medium.
      {ENXIO, S::Open, e::kDiskNotReady},
      {ENODEV, S::Read, e::kDiskNotReady},
      {ENOMEDIUM, S::Write, e::kDiskNotReady},
      {ENOMEDIUM, S::Length, e::kDiskNotReady},
      {EMEDIUMTYPE, S::Open, e::kDiskMediaError},
      {EMEDIUMTYPE, S::Read, e::kDiskMediaError},
      {EIO, S::Open, e::kDeviceIoError},
      {EIO, S::Read, e::kDeviceIoError},
      {EIO, S::Write, e::kDeviceIoError},
      {EIO, S::Sync, e::kDeviceIoError},
      {EIO, S::Length, e::kDeviceIoError},
      {EIO, S::Close, e::kDeviceIoError},
      // Room on the disk: for a record it is a full disk, for the new log a full directory.
      {ENOSPC, S::Write, e::kDiskFull},
      {EDQUOT, S::Write, e::kDiskFull},
      {ENOSPC, S::Sync, e::kDiskFull},
      {EDQUOT, S::Sync, e::kDiskFull},
      {ENOSPC, S::Create, e::kTooManyFiles},
      {EDQUOT, S::Create, e::kTooManyFiles},
      {EMLINK, S::Create, e::kTooManyFiles},
      {ENOSPC, S::Read, e::kDeviceIoError},
      {ENOMEM, S::Open, e::kOutOfMemory},
      {ENOMEM, S::Create, e::kOutOfMemory},
      // Any other refusal to open or create.
      {EISDIR, S::Open, e::kPathFileAccessError},
      {EMFILE, S::Open, e::kPathFileAccessError},
      {ENFILE, S::Create, e::kPathFileAccessError},
      {ELOOP, S::Open, e::kPathFileAccessError},
      {ENAMETOOLONG, S::Create, e::kPathFileAccessError},
      {EINVAL, S::Open, e::kPathFileAccessError},
      {EEXIST, S::Create, e::kPathFileAccessError},
      {EOPNOTSUPP, S::Open, e::kPathFileAccessError},
      // A read or write the descriptor does not allow.
      {EBADF, S::Read, e::kPathFileAccessError},
      {EBADF, S::Write, e::kPathFileAccessError},
      {EISDIR, S::Read, e::kPathFileAccessError},
      // Positions and lengths.
      {EINVAL, S::Read, e::kBadRecordNumber},
      {EOVERFLOW, S::Read, e::kBadRecordNumber},
      {EFBIG, S::Write, e::kBadRecordNumber},
      {ESPIPE, S::Write, e::kBadRecordNumber},
      {EOVERFLOW, S::Length, e::kBadRecordNumber},
      {EINVAL, S::Length, e::kBadRecordNumber},
      {ESTALE, S::Length, e::kBadRecordNumber},
      // Everything else that fails on a read, write or sync.
      {EINVAL, S::Sync, e::kDeviceIoError},
      {ESTALE, S::Read, e::kDeviceIoError},
      {EREMOTEIO, S::Write, e::kDeviceIoError},
      {ENOLCK, S::Close, e::kDeviceIoError},
      // The log's lock: held by another, not offered by the file system, or a read-only log.
      {EAGAIN, S::Lock, e::kPermissionDenied},
      {EACCES, S::Lock, e::kPermissionDenied},
      {ENOLCK, S::Lock, e::kDeviceIoError},
      {EINVAL, S::Lock, e::kDeviceIoError},
      {EBADF, S::Lock, e::kPathFileAccessError},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorForErrno(row.err, row.step), row.expected)
        << std::strerror(row.err) << " on " << StepName(row.step);
  }
}

}  // namespace
}  // namespace countylog
