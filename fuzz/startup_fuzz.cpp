// The whole start-up and a search on a log file of any bytes and any length.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "log/system_calls.h"
#include "run.h"

namespace {

// COU.DAT held in memory: the fuzzer's bytes are the file.
class MemorySystemCalls final : public countylog::SystemCalls {
 public:
  explicit MemorySystemCalls(std::string bytes) : file_(std::move(bytes)) {}
  int Open(const char*, int, mode_t) override { return 3; }
  ssize_t Pread(int, void* buffer, std::size_t count, off_t offset) override {
    if (offset < 0) return errno = EINVAL, -1;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= file_.size()) return 0;
    const std::size_t n = std::min(count, file_.size() - at);
    std::memcpy(buffer, file_.data() + at, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t Pwrite(int, const void* buffer, std::size_t count, off_t offset) override {
    const auto at = static_cast<std::size_t>(offset);
    if (file_.size() < at + count) file_.resize(at + count);
    std::memcpy(file_.data() + at, buffer, count);
    return static_cast<ssize_t>(count);
  }
  int Fstat(int, struct stat* status) override {
    std::memset(status, 0, sizeof *status);
    status->st_size = static_cast<off_t>(file_.size());
    return 0;
  }
  int Fdatasync(int) override { return 0; }
  int Close(int) override { return 0; }
  bool CurrentDirectory(std::string& path) override {
    path = "/fuzz";
    return true;
  }

 private:
  std::string file_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the search text's length, taken from the log's start.
  if (size == 0) return 0;
  const std::size_t textLength = std::min<std::size_t>(data[0] % 24, size - 1);
  std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text = log.substr(0, textLength);
  for (char& c : text) {
    // Keys the editor would treat as commands are kept out of the search text.
    if (static_cast<unsigned char>(c) < 32 || c == '"' || c == ',') c = 'A';
  }

  MemorySystemCalls system(log);
  countylog::MemoryDisplay display;
  countylog::ScriptedKeys keys;
  keys.PushText("s");
  if (log.size() < 58) {
    keys.PushText("xq");  // the empty-log notice, dismissed
  } else {
    keys.PushText(text + "\r");
    keys.PushText("\"" + text + "\"\r");
    keys.PushText("q\rq");
  }
  countylog::Run run(system, display, keys, countylog::ConsoleStreams{false, false, -1});
  const int status = run.Execute();
  // Every log loads: the run ends normally, or with Overflow for more than 32,767 records.
  if (status != 0 && status != 6) std::abort();
  return 0;
}
