#include "commands/command_log.h"

#include "commands/record_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <utility>

namespace countylog {

namespace {

// A hold of the lock this long is long for a run waiting to add one record.
constexpr auto kLongHold = std::chrono::milliseconds(10);
// Free for longer than the longest nap of a waiting run: it sees the lock free.
constexpr int kHandOverMilliseconds = kLongestLockNap + 2;

}  // namespace

CommandLog::CommandLog(SystemCalls& system)
    : system_(system), log_(system, stop_), index_(log_, stop_) {}

bool CommandLog::Exists() {
  struct stat status {};
  return ::stat("COU.DAT", &status) == 0;
}

template <typename F>
void CommandLog::Guarded(F&& step) {
  try {
    step();
  } catch (const RunEnded& end) {
    // Reported as every command reports it.
    if (end.status == error::kOutOfMemory) throw std::bad_alloc();
    const std::string name = log_.Path().empty() ? std::string("COU.DAT") : log_.Path();
    if (end.status == error::kOverflow) {
      throw CommandFailure(name + ": more than 32,767 records, more than a log can hold");
    }
    throw CommandFailure(name + ": " + std::string(ErrorMessage(end.status)));
  }
}

void CommandLog::Open(const LogNotice& notice) {
  Guarded([&] {
    index_.TakeSpaceFirst();
    log_.OpenLog();
    index_.LoadIndex();
  });
  struct stat status {};
  if (notice && ::stat("COU.DAT", &status) == 0) {
    if (const std::string torn = TornTailNotice(status.st_size); !torn.empty()) notice(torn);
  }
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

void CommandLog::AppendBatch(std::span<const CountyRecord> records, std::size_t& written) {
  written = 0;
  if (longHold_) system_.Sleep(kHandOverMilliseconds);
  const auto start = std::chrono::steady_clock::now();
  Guarded([&] {
    index_.AppendCounties(records, written, SyncMode::Deferred, CountyIndex::Entries::Counted);
  });
  longHold_ = std::chrono::steady_clock::now() - start >= kLongHold;
}

void CommandLog::Sync() {
  Guarded([&] { log_.SyncLog(); });
}

void CommandLog::Lock() {
  Guarded([&] { log_.LockLog(); });
}

void CommandLog::Unlock() {
  Guarded([&] { log_.UnlockLog(); });
}

std::string TornTailNotice(std::int64_t fileSize) {
  const std::int64_t torn = fileSize % kRecordLength;
  if (torn <= 0) return {};
  // An append writes at the end of the whole records, so the torn bytes are not kept.
  return "the last " + std::to_string(torn) + (torn == 1 ? " byte is" : " bytes are") +
         " an unfinished record; the next record added overwrites " + (torn == 1 ? "it" : "them");
}

namespace {

// The size of a huge page of x86-64 and of arm64 with 4 KiB pages; elsewhere the hint does
// nothing but round a long log's memory up to it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

LogRecords::LogRecords(std::size_t count) {
  if (count == 0) return;
  const std::size_t bytes = count * sizeof(CountyRecord);
  // A log of at least half a huge page goes in huge pages, at worst twice its size; a shorter
  // one in pages of the usual size.
  const bool huge = bytes >= kHugePage / 2;
  const std::size_t length = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
  // A huge page must start on a multiple of its size: room to move to one, given back at once.
  const std::size_t room = length + (huge ? kHugePage : 0);
  void* mapped = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::uint8_t*>(mapped);
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t before = (kHugePage - address % kHugePage) % kHugePage;
    if (before > 0) (void)::munmap(start, before);
    if (room - before > length) (void)::munmap(start + before + length, room - before - length);
    start += before;
    // A hint: where huge pages are off or none is free, pages of the usual size.
    (void)::madvise(start, length, MADV_HUGEPAGE);
  }
  mapping_ = start;
  mappedBytes_ = length;
  records_ = reinterpret_cast<CountyRecord*>(start);
  size_ = count;
}

LogRecords::LogRecords(LogRecords&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      records_(std::exchange(other.records_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

LogRecords& LogRecords::operator=(LogRecords&& other) noexcept {
  if (this != &other) {
    LogRecords gone(std::move(*this));
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    records_ = std::exchange(other.records_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

LogRecords::~LogRecords() {
  if (mapping_ != nullptr) (void)::munmap(mapping_, mappedBytes_);
}

LogRecords ReadLogRecords(SystemCalls& system, const LogNotice& notice) {
  LogRecordReader reader(system, notice);
  // The whole records in large reads; a partial tail is no record.
  LogRecords records(reader.Count());
  std::size_t done = 0;
  while (done < records.size()) {
    const std::size_t n = reader.Next(std::span(records.data() + done, records.size() - done)).size();
    if (n == 0) break;  // cut short meanwhile: what was read is the log
    done += n;
  }
  records.KeepFirst(done);
  return records;
}

LogRecordReader::LogRecordReader(SystemCalls& system, const LogNotice& notice) : system_(system) {
  // Reading never leaves a log behind where there was none.
  if (!CommandLog::Exists()) {
    std::string here;
    if (!system.CurrentDirectory(here)) here.clear();
    throw CommandFailure("no log here: COU.DAT does not exist in " +
                         (here.empty() ? std::string("the current directory") : Shown(here)));
  }
  if (!system.CurrentDirectory(path_)) {
    throw CommandFailure("COU.DAT: " +
                         std::string(ErrorMessage(ErrorForErrno(errno, FileStep::Directory))));
  }
  path_ += path_.empty() || path_.back() != '/' ? "/COU.DAT" : "COU.DAT";
  fd_ = system.Open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd_ < 0) Fail(FileStep::Open);
  try {
    struct stat status {};
    if (system.Fstat(fd_, &status) < 0) Fail(FileStep::Length);
    const auto whole = static_cast<std::int64_t>(status.st_size) / kRecordLength;
    if (whole > kMaxRecords) {
      throw CommandFailure(path_ + ": more than 32,767 records, more than a log can hold");
    }
    if (const std::string torn = TornTailNotice(status.st_size); !torn.empty()) notice(torn);
    count_ = static_cast<std::size_t>(whole);
  } catch (...) {
    (void)system.Close(fd_);
    throw;
  }
}

LogRecordReader::~LogRecordReader() { (void)system_.Close(fd_); }

void LogRecordReader::Fail(FileStep step) const {
  throw CommandFailure(path_ + ": " + std::string(ErrorMessage(ErrorForErrno(errno, step))));
}

std::span<const CountyRecord> LogRecordReader::Next(std::span<CountyRecord> block) {
  const std::size_t records = std::min(block.size(), count_ - read_);
  if (ended_ || records == 0) return {};
  auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
  const std::size_t size = records * sizeof(CountyRecord);
  const auto at = static_cast<off_t>(read_ * sizeof(CountyRecord));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = system_.Pread(fd_, bytes + done, size - done, at + static_cast<off_t>(done));
    if (n < 0) Fail(FileStep::Read);
    if (n == 0) {
      ended_ = true;  // cut short meanwhile: what was read is the log
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  read_ += done / sizeof(CountyRecord);
  return block.first(done / sizeof(CountyRecord));
}

}  // namespace countylog
