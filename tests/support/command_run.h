// The built program run once with arguments, as a shell would: its exit status, standard
// output and standard error, in a directory of the test's choosing.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace countylog::testing {

struct CommandResult {
  int status = -1;  // exit status; -1 when it did not exit (signal, time out)
  std::string out;
  std::string err;
  int signal = 0;               // the signal that ended it, if one did
  long peakResidentKibibytes = 0;  // its peak resident size (wait4)
};

// How RunCommandWith runs the program, beyond RunCommand.
struct CommandOptions {
  std::string_view input;            // standard input's bytes, when feed is not given
  rlim_t addressLimit = RLIM_INFINITY;  // RLIMIT_AS for the program, in bytes
  // Standard input is a pipe: feed writes to its end (on a thread of its own), which is closed
  // when feed returns.
  std::function<void(int fd)> feed;
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};
CommandResult RunCommandWith(const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments, const CommandOptions& options);

// Standard input is the given bytes; no terminal (a new session).
CommandResult RunCommand(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, std::string_view input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A fresh directory, removed with the object.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace countylog::testing
