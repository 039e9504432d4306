/*
 * Starts the built program in a child process, on a pseudo-terminal or on plain pipes, and gathers
 * its screen, output and exit status. For the terminal case, bytes go in through Send and come
 * back through Pump, which feeds both output_ and the emulator in screen_. No thread reads in the
 * background, so the screen catches up only while a call such as WaitUntil, WaitForKeyWait or
 * WaitExit is pumping. Reap is where a PtyProgram's child is collected, and reaped_ then keeps its
 * process number from being used again. The pipe runs share the same environment and exec code but
 * keep their output without an emulator.
 */
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "console/terminal/cp437.h"

extern char** environ;

namespace countylog::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The position of an entry is its PC colour number: PcColorOf searches by value, so 0xAA5500, the
// seventh entry, gives 6. Reordering the list would change the numbers the tests compare.
constexpr std::array<std::uint32_t, 16> kVgaPalette{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// ANSI order (black red green yellow blue magenta cyan white) to the PC's.
constexpr std::array<int, 16> kAnsiToPc{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Cut to whole milliseconds and held at zero, so a deadline 0.4 ms away already counts as over.
// Callers take 0ms as the sign that the time is up, and poll is not handed a negative wait, which
// would mean waiting without end.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : 0ms;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Reads up to the end of the stream instead of asking for the size first, because files under
// /proc report a size of zero. A file that is there but empty gives an empty string, not nullopt.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::filesystem::path MakeTempRoot() {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and
  // afterwards it holds the real directory name.
  std::string pattern = (std::filesystem::temp_directory_path() / "countylog-pty-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The environment for the child, built before the fork.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  // Inherited entries whose name is in the changes are left out first, then the changes that have
  // a value are added. A change to nullopt therefore unsets the variable, and no inherited value
  // stays beside its replacement.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers borrow the strings' storage: the vector must outlive them and stay unchanged until
// the exec. The null at the end is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* directory, char* const* envp, int input, int output,
                            int errors) {
  // A signal mask outlives exec, so without this the program would start with whatever signals the
  // test process had blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Exec resets caught signals but keeps ignored ones, so each is put back to its default here.
  // The calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  const struct rlimit noCore {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 survive the exec while the range
  // from 3 up is closed. The exit statuses tell where a start failed: 125 no terminal, 126
  // descriptors or directory, 127 the exec itself.
  if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0) ::_exit(126);
  ::close_range(3, ~0U, 0);
  if (::chdir(directory) != 0) ::_exit(126);
  char* const argv[] = {const_cast<char*>(COUNTYLOG_BINARY), nullptr};
  ::execve(COUNTYLOG_BINARY, argv, envp);
  ::_exit(127);
}

}  // namespace

// Replaces an entry in place so that a name stays single in the list, since ChildEnvironment adds
// each entry with a value. Setting TERM to nullopt keeps the entry without a value, and that entry
// is what removes the inherited TERM.
PtyOptions& PtyOptions::Set(std::string name, std::optional<std::string> value) {
  for (auto& entry : environment) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return *this;
    }
  }
  environment.emplace_back(std::move(name), std::move(value));
  return *this;
}

int PcColorOf(const CellColor& color) {
  if (color.kind == CellColor::Kind::Indexed) {
    // ANSI and PC numbers differ in the order of their bits: index 1, ANSI red, becomes 4. Indexes
    // from 16 up have no PC number and give -1, even where the shade looks the same.
    return color.index >= 0 && color.index < 16 ? kAnsiToPc[static_cast<std::size_t>(color.index)] : -1;
  }
  if (color.kind == CellColor::Kind::Rgb) {
    for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
      if (kVgaPalette[i] == color.rgb) return static_cast<int>(i);
    }
  }
  return -1;
}

// options_ is declared before screen_ in the class, so it is already filled when the screen takes
// its size from it. Keep that order of the members.
PtyProgram::PtyProgram(PtyOptions options)
    : options_(std::move(options)), screen_(options_.rows, options_.columns) {
  root_ = MakeTempRoot();
  // A directory given by the caller lies outside root_, so the destructor leaves it for other
  // runs, while a fresh one goes with root_. Creating one that already exists is not an error.
  work_ = options_.directory ? *options_.directory : root_ / "work";
  std::filesystem::create_directory(work_);
  if (options_.logBytes) WriteFile(work_ / "COU.DAT", *options_.logBytes);
  if (options_.stdinBytes) WriteFile(root_ / "stdin.bin", *options_.stdinBytes);

  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slaveName_ = ::ptsname(master_);
  struct winsize size {};
  // The size is set before the fork, so the program finds the right rows and columns at its first
  // look and needs no SIGWINCH.
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Held open so that the terminal's side never reads as closed between the program's start
  // and its end; its modes are the program's terminal's modes.
  slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0 || ::tcgetattr(slave_, &startModes_) != 0) throw std::runtime_error("no terminal side");

  // Everything the child needs is made here: after the fork it may only make system calls.
  std::vector<std::string> environmentStrings = ChildEnvironment(options_.environment);
  // envp points into environmentStrings, so both stay in this scope across the fork. The child
  // works on its own copy of them.
  std::vector<char*> envp = Pointers(environmentStrings);
  const std::string directory = work_.string();
  const std::string stdinPath = (root_ / "stdin.bin").string();
  const std::string stdoutPath = (root_ / "stdout.txt").string();
  const std::string stderrPath = (root_ / "stderr.txt").string();
  const int errors = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int output = options_.redirectStdout
                         ? ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                         : -1;
  const int input = options_.stdinBytes ? ::open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC) : -1;

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setsid();
    // The first terminal a session leader opens becomes its controlling terminal.
    const int slave = ::open(slaveName_.c_str(), O_RDWR);
    if (slave < 0) ::_exit(125);
    ::ioctl(slave, TIOCSCTTY, 0);
    // A stream that was not redirected gets the terminal. With standard output in a file, the
    // terminal is still the controlling one, so /dev/tty opens.
    ExecChild(directory.c_str(), envp.data(), input >= 0 ? input : slave, output >= 0 ? output : slave,
              errors >= 0 ? errors : slave);
  }
  for (const int fd : {errors, output, input}) {
    if (fd >= 0) ::close(fd);
  }
}

PtyProgram::~PtyProgram() {
  // The child is killed and collected before its directory is removed, so it cannot write there
  // during the removal and leaves no zombie.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(true, nullptr);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  std::error_code ignored;
  // The overload with an error code does not throw for file errors, which matters in a destructor.
  std::filesystem::remove_all(root_, ignored);
}

namespace {

// What /proc says of a process at one moment.
struct ProcessSample {
  bool waitingForKey = false;  // asleep in poll without a timeout
  bool signalPending = false;  // a signal it does not block, not yet handled
  long switches = -1;          // context switches so far: equal counts mean it did not run between
};

// Reads a signal mask from a status line. Signal n is bit n-1, so 4000 in hex is bit 14, signal
// 15. A missing field gives 0, no signals.
std::uint64_t HexField(const std::string& status, std::string_view name) {
  const std::size_t at = status.find(std::string(name) + ":");
  if (at == std::string::npos) return 0;
  return std::strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

long DecimalField(const std::string& status, std::string_view name) {
  const std::size_t at = status.find(std::string(name) + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + name.size() + 1, nullptr, 10);
}

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample sample;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::optional<std::string> status = ReadFile(proc + "/status");
  // S is an interruptible sleep, the state of a process waiting in poll. For any other state the
  // sample keeps its defaults, which callers read as not waiting.
  if (!status || status->find("State:\tS") == std::string::npos) return sample;
  const std::uint64_t blocked = HexField(*status, "SigBlk");
  // Signals pending for the thread and for the whole process both count. Blocked ones are taken
  // out, as they could stay pending for good and hold up WaitForKeyWait until its timeout.
  sample.signalPending = ((HexField(*status, "SigPnd") | HexField(*status, "ShdPnd")) & ~blocked) != 0;
  // The search for the first name would also match inside "nonvoluntary_ctxt_switches", but the
  // voluntary line comes first in the status file, so the first match is the right one.
  sample.switches = DecimalField(*status, "voluntary_ctxt_switches") +
                    DecimalField(*status, "nonvoluntary_ctxt_switches");
  // "7 fds nfds timeout ...": poll(2) with timeout -1, or ppoll(2) without a timeout.
  std::istringstream call(ReadFile(proc + "/syscall").value_or(""));
  long number = -1;
  std::string fds, count, timeout;
  call >> number >> fds >> count >> timeout;
  const std::uint64_t limit = std::strtoull(timeout.c_str(), nullptr, 16);
  // poll's timeout is an int, so only its low 32 bits are compared: -1 passes whether or not it
  // was widened, while a 50 ms wait, 0x32, does not. For ppoll the third argument is a pointer,
  // and null means no timeout.
  sample.waitingForKey = (number == SYS_poll && (limit & 0xFFFFFFFFu) == 0xFFFFFFFFu) ||
                         (number == SYS_ppoll && limit == 0);
  return sample;
}

// The read(2) calls the process has made so far.
long ReadCalls(pid_t pid) {
  const std::optional<std::string> io = ReadFile("/proc/" + std::to_string(pid) + "/io");
  return io ? DecimalField(*io, "syscr") : -1;
}

// Asked of slave_ it counts input the program has not taken; asked of master_, output this side
// has not read. A closed descriptor counts as nothing.
int Unread(int fd) {
  int bytes = 0;
  return fd >= 0 && ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

}  // namespace

void PtyProgram::Send(std::string_view bytes) {
  const auto deadline = Clock::now() + 2s;
  // Counted before the write, so that a program quick enough to read the keys at once still shows
  // up as a change. It is -1 when the process has ended or its counter cannot be read, and then
  // the wait at the end is skipped.
  const long readsBefore = pid_ > 0 && !reaped_ ? ReadCalls(pid_) : -1;
  const bool sending = !bytes.empty();
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      Pump(10ms);  // the program may be waiting for us to read
    } else {
      // Past the deadline or on another error, the remaining bytes are not sent and the caller
      // gets no result; it shows in the next wait for the screen.
      return;
    }
  }
  // The terminal hands the bytes on to the program's side a moment later: wait until they are
  // there or taken, so that no later look finds the program idle with keys still on their way.
  if (!sending || readsBefore < 0 || master_ < 0) return;
  while (Clock::now() < deadline && Unread(slave_) == 0 && ReadCalls(pid_) == readsBefore && Running()) {
    std::this_thread::sleep_for(100us);
  }
}

// True also when nothing arrived within the wait, so callers compare output_ or look at the screen
// to learn whether something came.
bool PtyProgram::Pump(std::chrono::milliseconds wait) {
  if (master_ < 0 || masterEnded_) return false;
  struct pollfd fd {master_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    screen_.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (screen_.Replies().size() > repliesSent_) {
      const std::string replies = screen_.Replies().substr(repliesSent_);
      // Moved on before Send, because Send may call Pump again while the terminal is full, and the
      // inner call must not send the same replies twice.
      repliesSent_ = screen_.Replies().size();
      Send(replies);
    }
    return true;
  }
  // An interrupted or empty read is no end. After any other failure masterEnded_ stays set, and
  // later calls return false at once.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  masterEnded_ = true;
  return false;
}

bool PtyProgram::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // zero.
    if (condition()) return true;
    const auto left = Left(deadline);
    if (left == 0ms) return false;
    // The 50 ms slices let a condition that depends on something other than the screen, such as a
    // file, be tested again without new output. Once Pump returns false at once, the sleep keeps
    // the loop from spinning.
    if (!Pump(std::min(left, 50ms))) std::this_thread::sleep_for(std::min(left, 10ms));
  }
}

bool PtyProgram::WaitForText(int row, int column, std::string_view text, std::chrono::milliseconds timeout) {
  // The number of cells is the number of characters in the UTF-8 text.
  int cells = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped: E2 95 90 is three bytes but one
  // cell.
  for (const char byte : text) cells += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
  // The width is checked first, so Text is not asked for cells past the edge: three cells from
  // column 79 would end at 81, beyond 80.
  return WaitUntil([&] { return column - 1 + cells <= Columns() && Text(row, column, cells) == text; },
                   timeout);
}

bool PtyProgram::WaitForKeyWait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Drain();
    if (!Running()) return false;
    const ProcessSample before = SampleProcess(pid_);
    // Idle means asleep in the key wait, no signal to handle, and both directions of the terminal
    // empty. The second sample then shows that this held throughout: an equal count of context
    // switches means the program did not run between the two looks.
    if (before.waitingForKey && !before.signalPending && Unread(slave_) == 0 && Unread(master_) == 0) {
      const ProcessSample after = SampleProcess(pid_);
      // It slept in the key wait all along while nothing was left for either side to read.
      if (after.waitingForKey && !after.signalPending && after.switches == before.switches) return true;
    }
    const auto left = Left(deadline);
    if (left == 0ms) return false;
    if (!Pump(std::min(left, 2ms))) std::this_thread::sleep_for(std::min(left, 2ms));
  }
}

void PtyProgram::Drain() {
  while (Unread(master_) > 0 && Pump(0ms)) {
  }
}

int PtyProgram::Rows() const { return screen_.Rows(); }
int PtyProgram::Columns() const { return screen_.Columns(); }
char32_t PtyProgram::Character(int row, int column) const { return screen_.Character(row, column); }
std::string PtyProgram::Text(int row, int column, int length) const { return screen_.Text(row, column, length); }
std::string PtyProgram::RowText(int row) const { return screen_.RowText(row); }

int PtyProgram::Code(int row, int column) const {
  const std::optional<std::uint8_t> code = UnicodeToCp437(Character(row, column));
  return code ? int{*code} : -1;
}

CellColor PtyProgram::ForegroundColor(int row, int column) const { return screen_.Foreground(row, column); }
CellColor PtyProgram::BackgroundColor(int row, int column) const { return screen_.Background(row, column); }
int PtyProgram::Foreground(int row, int column) const { return PcColorOf(ForegroundColor(row, column)); }
int PtyProgram::Background(int row, int column) const { return PcColorOf(BackgroundColor(row, column)); }
bool PtyProgram::Blink(int row, int column) const { return screen_.Blink(row, column); }
int PtyProgram::CursorRow() const { return screen_.CursorRow(); }
int PtyProgram::CursorColumn() const { return screen_.CursorColumn(); }
bool PtyProgram::CursorVisible() const { return screen_.CursorVisible(); }
int PtyProgram::Bells() const { return screen_.Bells(); }
bool PtyProgram::PenIsDefault() const { return screen_.PenIsDefault(); }

void PtyProgram::Resize(int rows, int columns) {
  // The emulator changes first, so whatever the program draws in answer to the new size lands on a
  // screen that already has it. Setting the size it already has raises no SIGWINCH.
  screen_.Resize(rows, columns);
  if (master_ < 0) return;
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProgram::Signal(int signal) {
  // Once the child is collected, its number may belong to another process, so nothing is sent
  // after that.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

void PtyProgram::CloseMaster() {
  // Both sides are closed, since a side held open here would outlast the hang-up. Afterwards Send
  // writes nothing, Resize changes just the emulator and TerminalModes gives nullopt.
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
  masterEnded_ = true;
  ::close(slave_);
  slave_ = -1;
}

void PtyProgram::Reap(bool block, PtyExit* result) {
  if (reaped_) return;
  int status = 0;
  struct rusage usage {};
  pid_t done;
  do {
    done = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG, 0 means the child still runs; the state stays as it was and a later call tries
  // again.
  if (done != pid_) return;
  reaped_ = true;
  exit_.exited = WIFEXITED(status);
  exit_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  exit_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  exit_.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (result != nullptr) *result = exit_;
}

// Asking also collects an ended child, so exit_ may be filled by this call.
bool PtyProgram::Running() {
  Reap(false, nullptr);
  return !reaped_;
}

PtyExit PtyProgram::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    Reap(false, nullptr);
    if (reaped_) break;
    const auto left = Left(deadline);
    if (left == 0ms) {
      ::kill(pid_, SIGKILL);
      Reap(true, nullptr);
      exit_.timedOut = true;
      break;
    }
    // Output is read while waiting because a program blocked on a full terminal could not reach
    // its end.
    if (!Pump(std::min(left, 20ms))) std::this_thread::sleep_for(std::min(left, 5ms));
  }
  // What the program wrote before it ended is still in the terminal's buffer.
  for (int i = 0; i < 1000; ++i) {
    const std::size_t before = output_.size();
    // slave_ is still open here, so the terminal reports no end of output; 20 ms without a new
    // byte is taken as the end instead.
    if (!Pump(20ms) || output_.size() == before) break;
  }
  return exit_;
}

std::optional<struct termios> PtyProgram::TerminalModes() const {
  struct termios modes {};
  if (slave_ < 0 || ::tcgetattr(slave_, &modes) != 0) return std::nullopt;
  return modes;
}

std::optional<std::string> PtyProgram::LogBytes() const { return ReadFile(work_ / "COU.DAT"); }
std::string PtyProgram::StdoutBytes() const { return ReadFile(root_ / "stdout.txt").value_or(""); }
std::string PtyProgram::StderrBytes() const { return ReadFile(root_ / "stderr.txt").value_or(""); }

std::string PtyProgram::Dump() const {
  std::string picture = screen_.Dump();
  picture += "cursor " + std::to_string(CursorRow()) + "," + std::to_string(CursorColumn()) +
             (CursorVisible() ? " shown" : " hidden") + "\n";
  const std::string errors = StderrBytes();
  if (!errors.empty()) picture += "stderr:\n" + errors;
  return picture;
}

PlainRun RunWithoutTerminal(const std::filesystem::path& directory, std::string_view input,
                            std::chrono::milliseconds timeout) {
  PlainRun run;
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these pipe ends out of programs started elsewhere in the process. A stray
  // copy of a writing end would keep its reader from seeing the end of the data.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> environmentStrings = ChildEnvironment({});
  std::vector<char*> envp = Pointers(environmentStrings);
  const std::string dir = directory.string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the screen stays in memory
    ExecChild(dir.c_str(), envp.data(), toChild[0], fromChild[1], 2);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  int writeEnd = toChild[1];
  ::fcntl(writeEnd, F_SETFL, O_NONBLOCK);
  // With no input, the writing end closes at once, so the program reads end of file instead of
  // waiting.
  if (input.empty()) {
    ::close(writeEnd);
    writeEnd = -1;
  }
  const auto deadline = Clock::now() + timeout;
  bool outputOpen = true;
  while (outputOpen && Left(deadline) > 0ms) {
    struct pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {writeEnd, POLLOUT, 0}};
    // Both pipes are served in one loop, so a program that stops reading until its output is taken
    // cannot lock up with this side. Once the input is done, the count of 1 leaves its closed end
    // out of the poll.
    if (::poll(fds, writeEnd >= 0 ? 2 : 1, static_cast<int>(std::min(Left(deadline), 50ms).count())) <= 0) {
      continue;
    }
    // Any event counts, a hang-up included: the read then returns 0 and ends the loop.
    if (fds[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
      if (n > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        outputOpen = false;
      }
    }
    if (writeEnd >= 0 && fds[1].revents != 0) {
      const ssize_t n = ::write(writeEnd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (input.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        ::close(writeEnd);
        writeEnd = -1;
      }
    }
  }
  if (writeEnd >= 0) ::close(writeEnd);
  ::close(fromChild[0]);
  int status = 0;
  pid_t done = 0;
  while (Left(deadline) > 0ms && (done = ::waitpid(pid, &status, WNOHANG)) == 0) {
    std::this_thread::sleep_for(5ms);
  }
  // done is still 0 when the time ran out, be it while reading output or while waiting for the
  // exit.
  if (done != pid) {
    run.timedOut = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

PlainProcess::PlainProcess(const std::filesystem::path& directory, std::string_view input) {
  int toChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Nobody reads the pipe yet, so a write beyond its capacity would block for good. Linux pipes
  // hold 65536 bytes by default; for more, the kernel rounds the request up, 100000 to 131072, and
  // a refusal or a smaller result throws.
  if (input.size() > 65536 &&
      ::fcntl(toChild[1], F_SETPIPE_SZ, static_cast<int>(input.size())) < static_cast<int>(input.size())) {
    throw std::runtime_error("input larger than a pipe holds");
  }
  for (std::string_view left = input; !left.empty();) {
    const ssize_t n = ::write(toChild[1], left.data(), left.size());
    if (n <= 0) throw std::runtime_error("cannot fill the input pipe");
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(toChild[1]);
  // A memory file does not fill up like a pipe, so several runs can write freely before anyone
  // calls Wait.
  output_ = ::memfd_create("stdout", MFD_CLOEXEC);
  if (output_ < 0) throw std::runtime_error("memfd_create failed");
  std::vector<std::string> environmentStrings = ChildEnvironment({});
  std::vector<char*> envp = Pointers(environmentStrings);
  const std::string dir = directory.string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setsid();
    ExecChild(dir.c_str(), envp.data(), toChild[0], output_, 2);
  }
  ::close(toChild[0]);
}

PlainProcess::~PlainProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

PlainRun PlainProcess::Wait(std::chrono::milliseconds timeout) {
  PlainRun run;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  pid_t done = 0;
  while (Left(deadline) > 0ms && (done = ::waitpid(pid_, &status, WNOHANG)) == 0) {
    std::this_thread::sleep_for(5ms);
  }
  if (done != pid_) {
    run.timedOut = true;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  // Tells the destructor that the process is already collected, on the timeout path too.
  reaped_ = true;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  char buffer[4096];
  // The child shares this descriptor's file offset, which its writes have moved to the end. pread
  // takes its own position, so reading starts at 0 whatever the offset is.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(output_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return run;
}

}  // namespace countylog::testing
