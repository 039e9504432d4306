// Starts and ends that the surroundings make hard: standard descriptors closed, the descriptor
// limit too low for the program's own, a standard output nobody reads, a terminal too small for
// the screen, and every signal that ends a process by default.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"
#include "vterm_screen.h"

namespace countylog::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kLog = Record("ADAMS-OH", "K8AA", "PORTSMOUTH", 40, "CW");
constexpr std::string_view kDescriptorReport = "\r\nPath/File access error in module LOG-B    at address ";

// One run without a terminal (a new session), its standard descriptors as the test sets them.
struct StartOptions {
  enum class Input { Closed, Script, HeldOpen };
  enum class Output { Closed, Pipe, FullPipe };
  Input input = Input::Script;
  std::string script;  // Script: the whole input, then its end
  Output output = Output::Pipe;
  bool closeError = false;
  rlim_t descriptorLimit = RLIM_INFINITY;
  rlim_t addressLimit = RLIM_INFINITY;  // bytes of address space
  // A new pseudo-terminal, its controlling terminal, is all three descriptors instead; the
  // script is typed ahead on it.
  bool terminal = false;
  std::string log = kLog;  // COU.DAT at the start
};

class BareRun {
 public:
  explicit BareRun(const StartOptions& options) {
    directory_ = std::filesystem::temp_directory_path() /
                 ("countylog-bare-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    std::ofstream(directory_ / "COU.DAT", std::ios::binary) << options.log;

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    std::string slave;
    if (options.terminal) {
      master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("pty");
      slave = ::ptsname(master_);
      struct winsize size {};
      size.ws_row = 25;
      size.ws_col = 80;
      ::ioctl(master_, TIOCSWINSZ, &size);
    } else if (options.input != StartOptions::Input::Closed && ::pipe2(input, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    if (!options.terminal && options.output != StartOptions::Output::Closed && ::pipe2(output, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    if (options.output == StartOptions::Output::FullPipe) {
      ::fcntl(output[1], F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'x');
      while (::write(output[1], block.data(), block.size()) > 0) {
      }
      ::fcntl(output[1], F_SETFL, 0);
    }
    const std::string dir = directory_.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::setsid();
      if (::chdir(dir.c_str()) != 0) ::_exit(120);
      // Each standard descriptor as asked; the pipes' own descriptors close at the exec.
      if (options.terminal) {
        const int tty = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
        for (int fd = 0; fd <= 2; ++fd) ::dup2(tty, fd);
        if (tty > 2) ::close(tty);
      } else if (input[0] >= 0) {
        ::dup2(input[0], STDIN_FILENO);
      } else {
        ::close(STDIN_FILENO);
      }
      if (options.terminal) {
      } else if (output[1] >= 0) {
        ::dup2(output[1], STDOUT_FILENO);
      } else {
        ::close(STDOUT_FILENO);
      }
      if (options.closeError) ::close(STDERR_FILENO);
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != input[0] && fd != output[1]) ::close(fd);
      }
      if (options.descriptorLimit != RLIM_INFINITY) {
        const struct rlimit limit {options.descriptorLimit, options.descriptorLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      if (options.addressLimit != RLIM_INFINITY) {
        const struct rlimit limit {options.addressLimit, options.addressLimit};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      ::execl(COUNTYLOG_BINARY, COUNTYLOG_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (input[0] >= 0) ::close(input[0]);
    if (output[1] >= 0) ::close(output[1]);
    output_ = options.terminal ? -1 : output[0];
    if (options.terminal && !options.script.empty()) {
      (void)!::write(master_, options.script.data(), options.script.size());
    }
    if (input[1] >= 0) {
      if (!options.script.empty()) (void)!::write(input[1], options.script.data(), options.script.size());
      if (options.input == StartOptions::Input::HeldOpen) {
        heldInput_ = input[1];
      } else {
        ::close(input[1]);
      }
    }
  }

  ~BareRun() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
    if (heldInput_ >= 0) ::close(heldInput_);
    if (master_ >= 0) ::close(master_);
    std::filesystem::remove_all(directory_);
  }
  BareRun(const BareRun&) = delete;
  BareRun& operator=(const BareRun&) = delete;

  pid_t Pid() const { return pid_; }

  // The exit status, or nullopt when the run had not ended (nor exited) by the time given.
  std::optional<int> WaitStatus(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!reaped_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      if (master_ >= 0) {
        // The terminal's output is read as a terminal would, or the program would wait on it.
        struct pollfd out {master_, POLLIN, 0};
        if (::poll(&out, 1, 10) > 0) {
          char buffer[4096];
          const ssize_t n = ::read(master_, buffer, sizeof buffer);
          if (n > 0) screenBytes_.append(buffer, static_cast<std::size_t>(n));
        }
        // The stop's key wait gets its key once the wait has begun (type-ahead is discarded
        // before it); a line, for a wait in the terminal's own modes.
        const long call = CurrentCall();
        if (!answered_ && (call == 0 || call == 7) &&
            screenBytes_.find("Hit any key to return to system") != std::string::npos) {
          answered_ = ::write(master_, " \r", 2) == 2;
        }
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return status_;
  }

  // Everything on standard output so far (the run has ended: the pipe's end is near).
  std::string Output() {
    std::string bytes;
    if (output_ < 0) return bytes;
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

  // What the program sent to its terminal.
  const std::string& ScreenBytes() const { return screenBytes_; }

  std::string LogBytes() const {
    std::ifstream in(directory_ / "COU.DAT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The system call the process is in now (from /proc), -1 when it is running or gone.
  long CurrentCall() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    long call = -1;
    in >> call;
    return in ? call : -1;
  }

 private:
  static inline int serial = 0;
  std::filesystem::path directory_;
  pid_t pid_ = -1;
  int output_ = -1;
  int heldInput_ = -1;
  int master_ = -1;
  std::string screenBytes_;
  bool answered_ = false;
  bool reaped_ = false;
  int status_ = -1;
};

// The sanitizers' runtime takes descriptors and address space of its own: runs that limit
// those are left to the build without them (make test runs its Unsanitized tests too).
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers need descriptors and address space"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// With standard input closed the log or an internal pipe would become descriptor 0 and be read
// as keys: /dev/null stands in, whose end is the end of input at the menu.
TEST(HostileStart, ClosedStandardInputIsAnEmptyInput) {
  StartOptions options;
  options.input = StartOptions::Input::Closed;
  options.closeError = true;
  BareRun run(options);
  EXPECT_EQ(run.WaitStatus(), std::optional<int>(0));
  EXPECT_EQ(run.LogBytes(), kLog);
}

// With standard output closed and no descriptor to spare, the report must not land in the log:
// /dev/null takes descriptor 1, and the self-pipe that then cannot be made ends the run at start.
TEST(UnsanitizedStart, ClosedStandardOutputAtTheLimitLeavesTheLogAlone) {
  SKIP_UNDER_SANITIZERS();
  StartOptions options;
  options.script = "a";  // Add, then the end of input: a report if the run got that far
  options.output = StartOptions::Output::Closed;
  options.descriptorLimit = 3;
  BareRun run(options);
  EXPECT_EQ(run.WaitStatus(), std::optional<int>(75));
  EXPECT_EQ(run.LogBytes(), kLog);
}

// The descriptor limit leaves no room for the self-pipe: the run reports it at once instead of
// going on deaf to SIGTERM.
TEST(UnsanitizedStart, NoRoomForTheSelfPipeEndsWithTheReport) {
  SKIP_UNDER_SANITIZERS();
  StartOptions options;
  options.input = StartOptions::Input::HeldOpen;
  options.descriptorLimit = 4;
  BareRun run(options);
  std::optional<int> status = run.WaitStatus(3s);
  if (!status) {
    ::kill(run.Pid(), SIGTERM);
    status = run.WaitStatus(2s);
  }
  ASSERT_EQ(status, std::optional<int>(75)) << "still running, or ended otherwise";
  const std::string output = run.Output();
  EXPECT_EQ(output.substr(0, kDescriptorReport.size()), kDescriptorReport) << output;
  EXPECT_EQ(output.substr(output.size() - 2), "\r\n");
  EXPECT_EQ(run.LogBytes(), kLog);
}

// A standard output nobody reads holds the report's write; SIGTERM still ends the run.
TEST(HostileStart, FullStandardOutputDoesNotHoldTheEndAfterSigterm) {
  StartOptions options;
  options.script = "a";  // the end of input at the County prompt: Input past end of file
  options.output = StartOptions::Output::FullPipe;
  BareRun run(options);
  // The report's write waiting for room (write is system call 1).
  const auto deadline = Clock::now() + 5s;
  while (run.CurrentCall() != 1 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(run.CurrentCall(), 1) << "the report's write never waited";
  ::kill(run.Pid(), SIGTERM);
  EXPECT_EQ(run.WaitStatus(3s), std::optional<int>(62));
  EXPECT_EQ(run.LogBytes(), kLog);
}

// Memory that runs out anywhere from the start to the menu: the index's load ("Out of memory"),
// a text or the screen's drawing ("Out of string space", whose stop redraws the screen), or no
// shortage at all. Whatever the limit, the run ends by itself with one of those statuses and
// its report, never by an abort, and hands the terminal back.
TEST(UnsanitizedStart, MemoryRunningOutAnywhereEndsWithAReport) {
  SKIP_UNDER_SANITIZERS();
  std::string log;
  for (int i = 0; i < 30000; ++i) log += kLog;  // an index of 30,000 entries to load
  struct Outcome {
    std::optional<int> status;
    std::string screen;
  };
  const auto runWith = [&](rlim_t kibibytes) {
    StartOptions options;
    options.terminal = true;
    options.script = "q";
    options.log = log;
    options.addressLimit = kibibytes * 1024;
    BareRun run(options);
    Outcome outcome;
    outcome.status = run.WaitStatus();
    outcome.screen = run.ScreenBytes();
    return outcome;
  };
  // The least address space in which the whole run goes through, to 16 KiB.
  rlim_t low = 1024;
  rlim_t high = 1024 * 1024;
  ASSERT_EQ(runWith(high).status, std::optional<int>(0));
  while (high - low > 16) {
    const rlim_t middle = (low + high) / 2;
    (runWith(middle).status == std::optional<int>(0) ? high : low) = middle;
  }
  int stopsShort = 0;
  for (rlim_t limit = high > 3072 ? high - 3072 : 1024; limit <= high; limit += 16) {
    SCOPED_TRACE("address space " + std::to_string(limit) + " KiB");
    const Outcome outcome = runWith(limit);
    ASSERT_TRUE(outcome.status.has_value()) << "did not end";
    const int status = *outcome.status;
    // 127: too little even to load the program; the run never began.
    EXPECT_TRUE(status == 0 || status == 7 || status == 14 || status == 127) << "status " << status;
    if (status == 7 || status == 14) {
      VtermScreen screen;
      screen.Write(outcome.screen);
      const std::string report = status == 7 ? "Out of memory in module LOG-B" : "Out of string space in module LOG-B";
      bool shown = false;
      for (int row = 1; row <= screen.Rows(); ++row) shown = shown || screen.RowText(row).find(report) != std::string::npos;
      EXPECT_TRUE(shown) << "no report";
      EXPECT_TRUE(screen.CursorVisible());
    }
    if (status == 14) ++stopsShort;
  }
  EXPECT_GT(stopsShort, 0) << "no limit ran short after the start-up's load";
}

// ---------------------------------------------------------------------------------------------
// A terminal too small for the screen: the notice stands in for it, so the end's report and its
// key wait are shown as plain text once the terminal is handed back.

bool RowsShow(const PtyProgram& p, std::string_view text) {
  for (int row = 1; row <= p.Rows(); ++row) {
    if (p.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(HostileStart, SmallTerminalShowsTheBreakReportAndItsKeyWait) {
  PtyOptions options = WithLog(kLog);
  options.rows = 24;
  PtyProgram p(options);
  ASSERT_TRUE(Await(p, [&] { return RowsShow(p, "80 columns"); }, "the size notice"));
  // Add, and at its County input (not shown) a few letters, then Ctrl-C: the break.
  p.Send("aJACK\x03");
  ASSERT_TRUE(Await(p, [&] { return RowsShow(p, "Hit any key to return to system"); }, "the key wait"))
      << p.Dump();
  EXPECT_TRUE(RowsShow(p, "*Break*")) << p.Dump();
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_TRUE(p.PenIsDefault());
  p.Send(" ");
  const PtyExit exit = p.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 130);
  EXPECT_TRUE(ModesRestored(p));
  EXPECT_EQ(p.LogBytes(), std::optional<std::string>(kLog));
}

// A record write past the file size limit once the screen is drawn: the fatal report, the same way.
TEST(HostileStart, SmallTerminalShowsTheFatalReport) {
  struct rlimit found {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &found), 0);
  struct rlimit limited = found;
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  PtyOptions options = WithLog(kLog);
  options.rows = 24;
  PtyProgram p(options);  // the program inherits the limit
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &found), 0);

  ASSERT_TRUE(Await(p, [&] { return RowsShow(p, "80 columns"); }, "the size notice"));
  p.Send("aLEE-FL\rK3\rTAMPA\r20\rCW\r");  // typed ahead of screens not shown
  ASSERT_TRUE(Await(p, [&] { return RowsShow(p, "Hit any key to return to system"); }, "the key wait"))
      << p.Dump();
  EXPECT_TRUE(RowsShow(p, "Disk full in module LOG-B    at address ")) << p.Dump();
  EXPECT_TRUE(p.CursorVisible());
  p.Send(" ");
  const PtyExit exit = p.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 61);
  EXPECT_TRUE(ModesRestored(p));
}

// ---------------------------------------------------------------------------------------------
// Every signal whose default action ends the process hands the terminal back first.

struct EndingSignal {
  const char* name;
  int signal;
};
void PrintTo(const EndingSignal& s, std::ostream* out) { *out << s.name; }

class HostileSignal : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(HostileSignal, RestoresTheTerminalThenEndsByIt) {
  PtyProgram p(WithLog(kLog));
  ASSERT_TRUE(AwaitMenu(p));
  ASSERT_FALSE(p.CursorVisible());
  p.Signal(GetParam().signal);
  const PtyExit exit = p.WaitExit(3s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.signal, GetParam().signal);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_TRUE(p.PenIsDefault());
  EXPECT_TRUE(ModesRestored(p));
  EXPECT_EQ(p.LogBytes(), std::optional<std::string>(kLog));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HostileSignal,
    ::testing::Values(EndingSignal{"Power", SIGPWR}, EndingSignal{"VirtualAlarm", SIGVTALRM},
                      EndingSignal{"Profile", SIGPROF}, EndingSignal{"Io", SIGIO},
                      EndingSignal{"StackFault", SIGSTKFLT}, EndingSignal{"RealTimeFirst", SIGRTMIN},
                      EndingSignal{"RealTimeMiddle", SIGRTMIN + 7}, EndingSignal{"RealTimeLast", SIGRTMAX}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace countylog::testing
