#include "commands/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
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

namespace {

// The bytes hashed in blocks of 32, four lanes at a time, then the bytes after the last whole
// block: the same whoever cuts them, as long as every piece but the last is of whole blocks.
class BytesHash {
 public:
  static constexpr std::size_t kBlock = 32;
  void Blocks(std::string_view bytes) {
    size_ += bytes.size();
    for (; bytes.size() >= kBlock; bytes.remove_prefix(kBlock)) Block(bytes.data());
  }
  DataFileIdentity Done(std::string_view bytes) {
    const std::size_t whole = bytes.size() / kBlock * kBlock;
    Blocks(bytes.substr(0, whole));
    const std::string_view tail = bytes.substr(whole);
    size_ += tail.size();
    std::uint64_t hash = size_ * kPrime1;
    for (const std::uint64_t lane : lanes_) hash = Mixed(hash ^ lane);
    for (std::size_t i = 0; i < tail.size(); ++i) hash = Mixed(hash ^ static_cast<unsigned char>(tail[i]) ^ i << 8);
    return {size_, Mixed(hash)};
  }

 private:
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
  static std::uint64_t Mixed(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime1;
    return hash ^ (hash >> 32);
  }
  void Block(const char* bytes) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + 8 * lane, 8);
      lanes_[lane] = std::rotl(lanes_[lane] + word * kPrime2, 31) * kPrime1;
    }
  }

  std::uint64_t lanes_[4] = {kPrime1, kPrime2, ~kPrime1, ~kPrime2};
  std::uint64_t size_ = 0;
};

struct Closer {
  SystemCalls& system;
  int fd;
  ~Closer() { (void)system.Close(fd); }
};

// The first of paths that exists, open and checked to be a file of its kind; each read through
// `read` (the descriptor, its path and length).
template <typename Read>
auto WithDataFile(SystemCalls& system, const std::vector<std::string>& paths, const DataFileKind& kind,
                  Read&& read) {
  for (const std::string& path : paths) {
    const int fd = system.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
      if (IsAbsent(errno)) continue;
      FailWith(path, errno);
    }
    const Closer closer{system, fd};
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
    return read(fd, path, static_cast<std::size_t>(status.st_size));
  }
  std::string tried;
  for (const std::string& path : paths) tried += (tried.empty() ? "" : ", ") + Shown(path);
  throw CommandFailure(std::string(kind.name) + " " + std::string(kind.is) + " missing (looked for " +
                       tried + ")");
}

// Up to size bytes from offset into bytes, fewer only where the file ends (a file that shrinks
// meanwhile is what it is when read).
std::size_t ReadUpTo(SystemCalls& system, int fd, const std::string& path, char* bytes, std::size_t size,
                     std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = system.Pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) FailWith(path, errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

DataFileIdentity IdentityOf(std::string_view bytes) { return BytesHash().Done(bytes); }

DataFile ReadDataFile(SystemCalls& system, const std::vector<std::string>& paths,
                      const DataFileKind& kind) {
  return WithDataFile(system, paths, kind, [&](int fd, const std::string& path, std::size_t size) {
    DataFile file{path, std::string(size, '\0')};
    // One read as a rule.
    file.bytes.resize(ReadUpTo(system, fd, path, file.bytes.data(), size, 0));
    return file;
  });
}

IdentifiedFile IdentifyDataFile(SystemCalls& system, const std::vector<std::string>& paths,
                                const DataFileKind& kind) {
  return WithDataFile(system, paths, kind, [&](int fd, const std::string& path, std::size_t) {
    // Pieces of one buffer used again: the file is never held whole. Each is whole blocks,
    // but the last, read short where the file ends.
    char piece[32 << 10];
    static_assert(sizeof piece % BytesHash::kBlock == 0);
    BytesHash hash;
    for (std::size_t at = 0;; at += sizeof piece) {
      const std::size_t n = ReadUpTo(system, fd, path, piece, sizeof piece, at);
      if (n < sizeof piece) return IdentifiedFile{path, hash.Done(std::string_view(piece, n))};
      hash.Blocks(std::string_view(piece, n));
    }
  });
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
