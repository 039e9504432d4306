// Shared by the log tests: a scratch directory that is the current one, the log with its stop,
// and helpers for record bytes and the report line.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fault_system_calls.h"
#include "log/county_index.h"
#include "log/county_record.h"
#include "log/log_file.h"
#include "recording_stop_console.h"
#include "stop/stop.h"
#include "text.h"

namespace countylog::logtest {

namespace fs = std::filesystem;
using testing::EndStatus;

// A fresh directory, the current directory while the object lives.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "countylog-log-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
  ~TempDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path LogPath() const { return path_ / "COU.DAT"; }

 private:
  fs::path path_;
  fs::path previous_;
};

// Another current directory for the object's life.
class DirectoryChange {
 public:
  explicit DirectoryChange(const fs::path& to) : previous_(fs::current_path()) {
    fs::current_path(to);
  }
  ~DirectoryChange() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  DirectoryChange(const DirectoryChange&) = delete;
  DirectoryChange& operator=(const DirectoryChange&) = delete;

 private:
  fs::path previous_;
};

// A tmpfs of the given options on a directory; empty when this system does not allow mounting.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& at, const std::string& options) : at_(at) {
    fs::create_directory(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  bool RemountReadOnly() {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

inline CountyRecord MakeRecord(std::string_view county, std::string_view callsign = "W5XYZ",
                               std::string_view city = "JACKSON", std::int16_t band = 40,
                               std::string_view mode = "SSB") {
  CountyRecord record{};
  StoreFixed(record.county, county);
  StoreFixed(record.callsign, callsign);
  StoreFixed(record.city, city);
  record.SetBand(band);
  StoreFixed(record.mode, mode);
  return record;
}

inline std::string Bytes(const CountyRecord& record) {
  const auto bytes = record.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

inline std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteLog(const fs::path& path, const std::vector<CountyRecord>& records,
                     std::string_view tail = {}) {
  std::string bytes;
  for (const CountyRecord& record : records) bytes += Bytes(record);
  bytes += tail;
  WriteFileBytes(path, bytes);
}

// The report line as the stop prints it for a call on `line` of a test file (file number 0).
inline std::string ReportLine(std::string_view message, unsigned line) {
  char location[16];
  std::snprintf(location, sizeof location, "0000:%04X", line);
  return "\r\n" + std::string(message) + " in module LOG-B    at address " + location + "\r\n";
}

// A console for the stop that notes whether the log was still open when the report came.
class ObservingConsole final : public StopConsole {
 public:
  explicit ObservingConsole(const LogFile& log) : log_(log) {}
  void WriteOutput(std::string_view text) override {
    if (!logOpenAtReport) logOpenAtReport = log_.IsOpen();
    output += text;
  }
  bool BothConsole() override { return false; }
  void Pause() override {}
  void DiscardTypeAhead() override {}
  void WaitAnyKey() override {}
  void HandBack() override {}

  std::optional<bool> logOpenAtReport;
  std::string output;

 private:
  const LogFile& log_;
};

// The log and its index over recorded, fault-injectable system calls, as one run has them.
struct LogRun {
  testing::RecordingStopConsole console;
  Stop stop{console};
  testing::FaultSystemCalls system;
  LogFile log{system, stop};
  CountyRecord recordBuffer{};  // what the screens would type into and show
  CountyIndex index{log, stop};

  // Opens the log and loads the index; the test fails when the run ends instead.
  void Start() {
    const int status = EndStatus([&] {
      log.OpenLog();
      index.LoadIndex();
    });
    ASSERT_EQ(status, -1) << console.output << system.Trace();
  }

  // Keys of the index in position order, trailing blanks removed.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (int p = 1; p <= index.RecordCount(); ++p) {
      const auto& key = index.Entry(p).key;
      keys.push_back(TrimRight(std::string_view(key.data(), key.size())));
    }
    return keys;
  }
  std::vector<int> RecordNumbers() const {
    std::vector<int> numbers;
    for (int p = 1; p <= index.RecordCount(); ++p) numbers.push_back(index.Entry(p).recordNumber);
    return numbers;
  }
};

}  // namespace countylog::logtest
