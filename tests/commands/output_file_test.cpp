// The one output writer: what -o may name, what it leaves behind when a write fails, a signal
// arrives or a file-size limit is met, on the built program and through the calls' seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_run.h"
#include "commands/output_file.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLog = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB") +
                         Record("DADE-FL", "K4AB", "MIAMI", 20, "USB");

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every way of naming the log, or the place where a file would be taken for it, is refused by
// both writing commands; the log stays as it was and nothing is left beside it.
TEST(OutputPaths, NeverTheLogNorItsCorrectionsFileThroughAnyPathOrLink) {
  struct Case {
    const char* name;
    std::function<void(const TempDirectory&)> setUp;
    std::vector<std::string> arguments;  // after the command; -C first when given
    const char* says;
  };
  const auto link = [](const char* target, const char* at) {
    return [=](const TempDirectory& dir) { fs::create_symlink(target, dir / at); };
  };
  const std::vector<Case> cases{
      {"the name", {}, {"-o", "COU.DAT"}, "COU.DAT: that is the log itself; nothing written"},
      {"dot slash", {}, {"-o", "./COU.DAT"}, "that is the log itself"},
      {"through a folder and back",
       [](const TempDirectory& dir) { fs::create_directory(dir / "sub"); },
       {"-o", "sub/../COU.DAT"}, "that is the log itself"},
      {"a hard link", [](const TempDirectory& dir) { fs::create_hard_link(dir / "COU.DAT", dir / "copy"); },
       {"-o", "copy"}, "copy: that is the log itself"},
      {"a symbolic link", link("COU.DAT", "pic.svg"), {"-o", "pic.svg"}, "that is the log itself"},
      {"a chain of links",
       [](const TempDirectory& dir) {
         fs::create_directory(dir / "sub");
         fs::create_symlink("../COU.DAT", dir / "sub/one");
         fs::create_symlink("sub/one", dir / "two");
       },
       {"-o", "two"}, "that is the log itself"},
      {"a link to a folder holding it",
       [](const TempDirectory& dir) { fs::create_directory_symlink(".", dir / "here"); },
       {"-o", "here/COU.DAT"}, "that is the log itself"},
      {"the corrections file", [](const TempDirectory& dir) { WriteBytes(dir / "COU.FIX", "fix"); },
       {"-o", "COU.FIX"}, "COU.FIX: that is the log's corrections file"},
      {"the corrections file's name, no such file yet", {}, {"-o", "COU.FIX"},
       "that is the log's corrections file"},
      {"a dangling link to the corrections file's name", link("COU.FIX", "out"), {"-o", "out"},
       "that is the log's corrections file"},
  };
  for (const std::string command : {"export", "map"}) {
    for (const Case& c : cases) {
      TempDirectory dir;
      WriteBytes(dir / "COU.DAT", kLog);
      if (c.setUp) c.setUp(dir);
      const std::set<std::string> before = Names(dir.Path());
      std::vector<std::string> arguments{command};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const CommandResult r = RunCommand(dir.Path(), arguments);
      EXPECT_EQ(r.status, 1) << command << ", " << c.name;
      EXPECT_TRUE(Contains(r.err, c.says)) << command << ", " << c.name << ": " << r.err;
      EXPECT_EQ(ReadBytes(dir / "COU.DAT"), kLog) << command << ", " << c.name;
      EXPECT_EQ(Names(dir.Path()), before) << command << ", " << c.name;
    }
  }
}

TEST(OutputPaths, TheLogOfTheFolderMinusCNamesAndTheLogWhereverItsPathLeads) {
  TempDirectory dir;
  fs::create_directory(dir / "logs");
  WriteBytes(dir / "logs/COU.DAT", kLog);
  // No log there yet: a map made under its name would be read as the log.
  fs::create_directory(dir / "empty");
  const CommandResult none = RunCommand(dir.Path(), {"-C", "empty", "map", "-o", "COU.DAT"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.err, "COU.DAT: that is the log itself")) << none.err;
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
  EXPECT_EQ(RunCommand(dir.Path(), {"-C", "logs", "export", "-o", (dir / "logs/COU.DAT").string()}).status, 1);
  EXPECT_EQ(ReadBytes(dir / "logs/COU.DAT"), kLog);
  // A read-only log in a writable folder is refused as well, not replaced by its owner.
  fs::permissions(dir / "logs/COU.DAT", fs::perms::owner_read | fs::perms::group_read);
  const CommandResult r = RunCommand(dir / "logs", {"map", "-o", "COU.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "that is the log itself")) << r.err;
  EXPECT_EQ(ReadBytes(dir / "logs/COU.DAT"), kLog);
  // Another folder's file of that name is no log of this run.
  fs::create_directory(dir / "other");
  EXPECT_EQ(RunCommand(dir / "logs", {"export", "-o", "../other/COU.DAT"}).status, 0);
  EXPECT_TRUE(ReadBytes(dir / "other/COU.DAT").starts_with("countylog ADIF export"));
}

// A folder, or a path that could only be one, is said to be one; -o "" is no file name.
TEST(OutputPaths, FoldersAndEmptyNames) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  } cases[] = {
      {{"map", "-o", "sub/"}, 1, "countylog map: sub/: is a directory"},
      {{"map", "-o", "sub"}, 1, "countylog map: sub: is a directory"},
      {{"export", "-o", "."}, 1, "countylog export: .: is a directory"},
      {{"export", "-o", "none/"}, 1, "none/: is a directory"},
      {{"export", "-o", "plain/"}, 1, "plain/: Not a directory"},
      {{"export", "-o", "linked"}, 1, "linked: is a directory"},
      {{"export", "-o", ""}, 2, "countylog export: option '-o' needs a file name\nusage: countylog export"},
      {{"export", "--output="}, 2, "option '-o' needs a file name"},
  };
  for (const auto& c : cases) {
    TempDirectory dir;
    WriteBytes(dir / "COU.DAT", kLog);
    WriteBytes(dir / "plain", "plain");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink("sub", dir / "linked");
    const CommandResult r = RunCommand(dir.Path(), c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments[2 % c.arguments.size()];
    EXPECT_EQ(r.out, "") << c.says;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"COU.DAT", "linked", "plain", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
    EXPECT_EQ(ReadBytes(dir / "plain"), "plain");
  }
}

// What reads a FIFO or a socket gets the whole output; both stay what they were.
std::string ReadAllFrom(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

TEST(OutputPaths, AFifoOrASocketIsWrittenThroughAndStaysOne) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", kLog);
  const std::string expected = RunCommand(dir.Path(), {"export", "--format", "csv"}).out;
  ASSERT_FALSE(expected.empty());

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir / "to-fifo");
  for (const char* name : {"fifo", "to-fifo"}) {
    std::string read;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      const int fd = ::open((dir / "fifo").c_str(), O_RDONLY);
      read = ReadAllFrom(fd);
      ::close(fd);
      done = true;
    });
    const CommandResult r = RunCommand(dir.Path(), {"export", "--format", "csv", "-o", name});
    // A run that never opened the FIFO leaves the reader waiting: a writer of our own ends it.
    while (!done) {
      const int release = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (release >= 0) ::close(release);
      std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(read, expected) << name;
    EXPECT_TRUE(fs::is_fifo(dir / "fifo")) << name;
  }

  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "sock").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::string read;
  std::atomic<bool> ran{false};
  std::thread reader([&] {
    // Until a connection comes, or the run has ended without one (it would be queued by then).
    for (;;) {
      const bool ended = ran;
      pollfd ready{listener, POLLIN, 0};
      if (::poll(&ready, 1, 50) == 1) break;
      if (ended) return;
    }
    const int fd = ::accept(listener, nullptr, nullptr);
    read = ReadAllFrom(fd);
    ::close(fd);
  });
  const CommandResult r = RunCommand(dir.Path(), {"export", "--format", "csv", "-o", "sock"});
  ran = true;
  reader.join();
  ::close(listener);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read, expected);
  EXPECT_TRUE(fs::is_socket(dir / "sock"));

  // Nobody listening: said, and the socket left alone.
  const CommandResult refused = RunCommand(dir.Path(), {"export", "-o", "sock"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "sock: Connection refused")) << refused.err;
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
}

// Device nodes made here (as root only): written in place, never replaced; a full one says so.
TEST(OutputPaths, DevicesAreWrittenThroughInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", kLog);
  ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
  ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
  fs::create_symlink("full", dir / "stdout");
  const struct {
    const char* command;
    const char* path;
    int status;
    const char* says;
  } cases[] = {
      {"export", "null", 0, ""},
      {"map", "null", 0, ""},
      {"export", "full", 1, "countylog export: full: No space left on device"},
      {"map", "full", 1, "countylog map: full: No space left on device"},
      {"map", "stdout", 1, "countylog map: stdout: No space left on device"},
  };
  for (const auto& c : cases) {
    const CommandResult r = RunCommand(dir.Path(), {c.command, "-o", c.path});
    EXPECT_EQ(r.status, c.status) << c.command << " " << c.path;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    EXPECT_TRUE(fs::is_character_file(dir / "full"));
    EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"COU.DAT", "full", "null", "stdout"}));
  }
}

// A regular file is replaced with its mode, and its owner where the program may set it; a link
// to one stays the link.
TEST(OutputPaths, ARegularFileIsReplacedKeepingItsModeOwnerAndLinks) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", kLog);
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    mode_t mode;
  } files[] = {{"private.adi", 0600}, {"group.adi", 0640}, {"open.adi", 0666}, {"setgid.adi", 02750}};
  for (const auto& f : files) {
    WriteBytes(dir / f.name, "old");
    if (root) {
      ASSERT_EQ(::chown((dir / f.name).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
    const CommandResult r = RunCommand(dir.Path(), {"export", "-o", f.name});
    EXPECT_EQ(r.status, 0) << f.name << ": " << r.err;
    struct stat status {};
    ASSERT_EQ(::stat((dir / f.name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, f.mode) << f.name;
    if (root) {
      EXPECT_EQ(status.st_uid, 65534u) << f.name;
    }
    EXPECT_TRUE(ReadBytes(dir / f.name).starts_with("countylog ADIF export")) << f.name;
  }

  fs::create_directory(dir / "maps");
  WriteBytes(dir / "maps/real.svg", "old");
  fs::create_symlink("maps/real.svg", dir / "near.svg");
  fs::create_symlink("../near.svg", dir / "maps/far.svg");
  fs::create_symlink("maps/new.svg", dir / "dangling.svg");
  for (const char* link : {"near.svg", "maps/far.svg", "dangling.svg"}) {
    const CommandResult r = RunCommand(dir.Path(), {"export", "--format", "csv", "-o", link});
    EXPECT_EQ(r.status, 0) << link << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_TRUE(ReadBytes(dir / "maps/real.svg").starts_with("county,callsign"));
  EXPECT_TRUE(ReadBytes(dir / "maps/new.svg").starts_with("county,callsign"));
  EXPECT_EQ(Names(dir / "maps"), (std::set<std::string>{"far.svg", "new.svg", "real.svg"}));

  // A new file gets what the umask leaves of 0666.
  const mode_t mask = ::umask(027);
  const CommandResult r = RunCommand(dir.Path(), {"export", "-o", "fresh.adi"});
  ::umask(mask);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::status(dir / "fresh.adi").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// As a user without write permission, the file is refused as a plain write would be, and the
// folder keeps no temporary.
TEST(OutputPaths, AFileTheUserCannotWriteIsRefused) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", kLog);
  WriteBytes(dir / "kept.adi", "old");
  ::chmod((dir / "kept.adi").c_str(), 0444);
  const auto run = [&] {
    return RunCommand(dir.Path(), {"export", "-o", "kept.adi"});
  };
  if (::geteuid() != 0) {
    const CommandResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "kept.adi: Permission denied")) << r.err;
  } else {
    // Root writes anything: the same run as nobody, in a folder nobody may write in.
    ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((dir / "kept.adi").c_str(), 65534, 65534), 0);
    ::chmod((dir / "COU.DAT").c_str(), 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      const CommandResult r = run();
      ::_exit(r.status == 1 && Contains(r.err, "kept.adi: Permission denied") ? 0 : 101);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(ReadBytes(dir / "kept.adi"), "old");
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"COU.DAT", "kept.adi"}));
}

// Under a file-size limit the write fails with EFBIG, said, status 1; the old file stays whole
// and no temporary is left. RLIMIT_FSIZE is this test process's own for the run (each test runs
// in a process of its own), so the program inherits it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

TEST(OutputLimits, AFileSizeLimitIsReportedAndLeavesTheOldFile) {
  TempDirectory dir;
  std::string log;
  for (int i = 0; i < 200; ++i) log += kLog;
  WriteBytes(dir / "COU.DAT", log);
  WriteBytes(dir / "old.out", "old");
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"export", "-o", "old.out"}, "countylog export: old.out: File too large"},
      {{"export", "-o", "new.out"}, "countylog export: new.out: File too large"},
      {{"map", "-o", "old.out"}, "countylog map: old.out: File too large"},
      {{"export"}, "countylog export: standard output: File too large"},
  };
  for (const auto& c : cases) {
    CommandResult r;
    {
      FileSizeLimit limit(16384);
      r = RunCommand(dir.Path(), c.arguments);
    }
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_EQ(ReadBytes(dir / "old.out"), "old");
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"COU.DAT", "old.out"}));
  }
}

// The calls of a real write, any one of which a rule may fail.
class FaultOutputCalls final : public OutputCalls {
 public:
  // Given the call's name and its path (empty for a descriptor's call), an errno to fail with.
  std::function<int(const std::string& call, const std::string& path, int flags)> rule;
  std::vector<std::string> calls;

  int Lstat(const char* path, struct stat* status) override {
    return Do("Lstat", path, 0, [&] { return real.Lstat(path, status); });
  }
  int Stat(const char* path, struct stat* status) override {
    return Do("Stat", path, 0, [&] { return real.Stat(path, status); });
  }
  ssize_t Readlink(const char* path, char* buffer, std::size_t size) override {
    return Do("Readlink", path, 0, [&] { return real.Readlink(path, buffer, size); });
  }
  int Open(const char* path, int flags, mode_t mode) override {
    return Do((flags & O_TMPFILE) == O_TMPFILE ? "OpenUnnamed" : "Open", path, flags,
              [&] { return real.Open(path, flags, mode); });
  }
  int Connect(const char* path) override {
    return Do("Connect", path, 0, [&] { return real.Connect(path); });
  }
  int Fstat(int fd, struct stat* status) override {
    return Do("Fstat", "", 0, [&] { return real.Fstat(fd, status); });
  }
  ssize_t Write(int fd, const void* buffer, std::size_t count) override {
    return Do("Write", "", 0, [&] { return real.Write(fd, buffer, count); });
  }
  int Fsync(int fd) override { return Do("Fsync", "", 0, [&] { return real.Fsync(fd); }); }
  int Fchmod(int fd, mode_t mode) override {
    return Do("Fchmod", "", 0, [&] { return real.Fchmod(fd, mode); });
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    return Do("Fchown", "", 0, [&] { return real.Fchown(fd, owner, group); });
  }
  int Link(const char* from, const char* to) override {
    return Do("Link", to, 0, [&] { return real.Link(from, to); });
  }
  int Rename(const char* from, const char* to) override {
    return Do("Rename", to, 0, [&] { return real.Rename(from, to); });
  }
  int Unlink(const char* path) override {
    return Do("Unlink", path, 0, [&] { return real.Unlink(path); });
  }
  int Close(int fd) override { return Do("Close", "", 0, [&] { return real.Close(fd); }); }

 private:
  template <typename Real>
  auto Do(const std::string& call, const std::string& path, int flags, Real realCall) -> decltype(realCall()) {
    calls.push_back(call);
    if (rule) {
      if (const int err = rule(call, path, flags); err != 0) {
        errno = err;
        return -1;
      }
    }
    return realCall();
  }
  PosixOutputCalls real;
};

// Run in a folder of its own, as the commands are.
class InFolder {
 public:
  InFolder() : old_(fs::current_path()) { fs::current_path(dir_.Path()); }
  ~InFolder() { fs::current_path(old_); }
  const TempDirectory& Dir() const { return dir_; }

 private:
  TempDirectory dir_;
  fs::path old_;
};

OutputProducer Bytes(std::string text, int times = 1) {
  return [text, times](ByteSink& sink) {
    for (int i = 0; i < times && sink.Write(text); ++i) {
    }
  };
}

// Each step of a replacement failing: said with the path, the old file whole, nothing beside it;
// with unnamed temporaries and with named ones.
TEST(OutputFaults, AFailedStepLeavesTheOldFileWholeAndNoTemporary) {
  const struct {
    const char* call;
    int nth;  // 1-based among the calls of that name; 0: every one
    int err;
    const char* says;
  } steps[] = {
      {"Write", 1, ENOSPC, "No space left on device"},
      {"Write", 3, EDQUOT, "Disk quota exceeded"},
      {"Write", 2, EFBIG, "File too large"},
      {"Fsync", 1, EIO, "Input/output error"},
      {"Fchmod", 1, EPERM, "Operation not permitted"},
      {"Rename", 1, EXDEV, "Invalid cross-device link"},
      {"Link", 1, ENOSPC, "No space left on device"},
      {"Close", 2, EIO, "Input/output error"},
      {"Open", 1, EACCES, "Permission denied"},
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& s : steps) {
      if (unnamed ? false : std::string(s.call) == "Link") continue;  // only unnamed ones link
      InFolder folder;
      WriteBytes(folder.Dir() / "out", "old");
      ::chmod((folder.Dir() / "out").c_str(), 0640);
      FaultOutputCalls calls;
      std::map<std::string, int> seen;
      calls.rule = [&](const std::string& call, const std::string&, int) {
        if (!unnamed && call == "OpenUnnamed") return EOPNOTSUPP;
        const int n = ++seen[call];
        return call == s.call && (s.nth == 0 || n == s.nth) ? s.err : 0;
      };
      const std::optional<std::string> failure = WriteOutputFile(calls, "out", Bytes("new bytes ", 4));
      const std::string what = std::string(s.call) + (unnamed ? " unnamed" : " named");
      ASSERT_TRUE(failure.has_value()) << what;
      EXPECT_EQ(*failure, s.says) << what;
      EXPECT_EQ(ReadBytes(folder.Dir() / "out"), "old") << what;
      EXPECT_EQ(fs::status(folder.Dir() / "out").permissions(),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
          << what;
      EXPECT_EQ(Names(folder.Dir().Path()), std::set<std::string>{"out"}) << what;
    }
  }
}

TEST(OutputFaults, WithoutUnnamedFilesANamedTemporaryIsRenamedOntoTheFile) {
  for (const int unsupported : {EOPNOTSUPP, EISDIR, EINVAL}) {
    InFolder folder;
    WriteBytes(folder.Dir() / "out", "old");
    FaultOutputCalls calls;
    calls.rule = [&](const std::string& call, const std::string&, int) {
      return call == "OpenUnnamed" ? unsupported : 0;
    };
    EXPECT_EQ(WriteOutputFile(calls, "out", Bytes("new")), std::nullopt);
    EXPECT_EQ(ReadBytes(folder.Dir() / "out"), "new");
    EXPECT_EQ(Names(folder.Dir().Path()), std::set<std::string>{"out"});
    EXPECT_NE(std::find(calls.calls.begin(), calls.calls.end(), "Rename"), calls.calls.end());
  }
  // Any other failure to make one is the folder's own, and said.
  InFolder folder;
  FaultOutputCalls calls;
  calls.rule = [](const std::string& call, const std::string&, int) {
    return call == "OpenUnnamed" ? EROFS : 0;
  };
  EXPECT_EQ(WriteOutputFile(calls, "out", Bytes("new")), "Read-only file system");
  EXPECT_TRUE(fs::is_empty(folder.Dir().Path()));
}

// An exception from the producer (out of memory, a log that cannot be read) leaves no trace.
TEST(OutputFaults, AProducerThatThrowsLeavesTheOldFile) {
  for (const bool unnamed : {true, false}) {
    InFolder folder;
    WriteBytes(folder.Dir() / "out", "old");
    FaultOutputCalls calls;
    calls.rule = [&](const std::string& call, const std::string&, int) {
      return !unnamed && call == "OpenUnnamed" ? EOPNOTSUPP : 0;
    };
    EXPECT_THROW(WriteOutputFile(calls, "out", [](ByteSink& sink) {
                   sink.Write("half");
                   throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    EXPECT_EQ(ReadBytes(folder.Dir() / "out"), "old");
    EXPECT_EQ(Names(folder.Dir().Path()), std::set<std::string>{"out"});
  }
}

// A child writing an output file that waits, half written, for the parent: the parent sees the
// temporary (or its absence), then ends the child with a signal.
struct HalfWritten {
  pid_t pid = -1;
  int waitFd = -1;
};

HalfWritten StartHalfWrite(const TempDirectory& dir, bool unnamed) {
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    // A run started as a shell starts one: the signals' own endings, and no core file here.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(90);
    FaultOutputCalls calls;
    calls.rule = [unnamed](const std::string& call, const std::string&, int) {
      return !unnamed && call == "OpenUnnamed" ? EOPNOTSUPP : 0;
    };
    const int readyFd = ready[1], goFd = go[0];
    (void)WriteOutputFile(calls, "out", [readyFd, goFd](ByteSink& sink) {
      sink.Write("half");
      (void)!::write(readyFd, "r", 1);
      char byte;
      (void)!::read(goFd, &byte, 1);  // until the parent's signal ends the run
      sink.Write("rest");
    });
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte;
  if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("child did not start its write");
  ::close(ready[0]);
  return {pid, go[1]};
}

TEST(OutputSignals, AnEndingSignalRemovesTheNamedTemporaryAndEndsTheRunByThatSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    TempDirectory dir;
    WriteBytes(dir / "out", "old");
    const HalfWritten child = StartHalfWrite(dir, /*unnamed=*/false);
    EXPECT_EQ(Names(dir.Path()).size(), 2u) << "the named temporary beside the file";
    ::kill(child.pid, signal);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.waitFd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << " " << status;
    EXPECT_EQ(ReadBytes(dir / "out"), "old") << strsignal(signal);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"}) << strsignal(signal);
  }
}

TEST(OutputSignals, SigkillDuringAnUnnamedWriteLeavesNothing) {
  TempDirectory dir;
  WriteBytes(dir / "out", "old");
  const HalfWritten child = StartHalfWrite(dir, /*unnamed=*/true);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"});
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.waitFd);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadBytes(dir / "out"), "old");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"});
}

}  // namespace
}  // namespace countylog::testing
