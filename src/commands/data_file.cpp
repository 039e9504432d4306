#include "commands/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "commands/command_log.h"
#include "commands/record_text.h"

namespace countylog {

std::string DamagedMessage(const DataFileKind& kind, std::string_view path, std::string_view why) {
  std::string message(kind.name);
  message += ' ';
  message += Shown(path);
  message += ' ';
  message += kind.is;
  message += " damaged: ";
  message += why;
  return message;
}

namespace {

[[noreturn]] void FailWith(const std::string& path, int err) {
  throw CommandFailure(Shown(path) + ": " + std::strerror(err));
}

// Not there at all: the next place is tried.
bool IsAbsent(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

DataFile ReadDataFile(SystemCalls& system, const std::vector<std::string>& paths,
                      const DataFileKind& kind) {
  for (const std::string& path : paths) {
    const int fd = system.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
      if (IsAbsent(errno)) continue;
      FailWith(path, errno);
    }
    struct Closer {
      SystemCalls& system;
      int fd;
      ~Closer() { (void)system.Close(fd); }
    } closer{system, fd};
    struct stat status {};
    if (system.Fstat(fd, &status) < 0) FailWith(path, errno);
    if (S_ISDIR(status.st_mode)) FailWith(path, EISDIR);
    if (!S_ISREG(status.st_mode)) {
      throw CommandFailure(DamagedMessage(kind, path, "not a regular file"));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > kind.largest) {
      throw CommandFailure(DamagedMessage(
          kind, path, Thousands(static_cast<long>(status.st_size)) + " bytes, more than " +
                          Thousands(static_cast<long>(kind.largest)) + " that it can hold"));
    }
    DataFile file{path, std::string(static_cast<std::size_t>(status.st_size), '\0')};
    // One read as a rule; a file that shrinks meanwhile is what it is when read.
    std::size_t done = 0;
    while (done < file.bytes.size()) {
      const ssize_t n = system.Pread(fd, file.bytes.data() + done, file.bytes.size() - done,
                                     static_cast<off_t>(done));
      if (n < 0) FailWith(path, errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    file.bytes.resize(done);
    return file;
  }
  std::string tried;
  for (const std::string& path : paths) tried += (tried.empty() ? "" : ", ") + Shown(path);
  throw CommandFailure(std::string(kind.name) + " " + std::string(kind.is) + " missing (looked for " +
                       tried + ")");
}

std::vector<std::string> DataFilePaths(std::string_view besideProgram, std::string_view installed,
                                       std::string_view built) {
  std::vector<std::string> paths;
  if (!besideProgram.empty()) {
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (!failed) paths.push_back((program.parent_path() / besideProgram).lexically_normal());
  }
  if (!installed.empty()) paths.emplace_back(installed);
  if (!built.empty()) paths.emplace_back(built);
  return paths;
}

}  // namespace countylog
