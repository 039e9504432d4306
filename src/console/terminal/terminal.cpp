#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "console/terminal/capabilities.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/render.h"

namespace countylog {

namespace {

// ---------------------------------------------------------------------------------------------
// What the signal handlers need, and nothing else: the self-pipe that wakes the key wait, the
// resize flag, and what a crash must hand back (the restore bytes' target and the modes found).
struct HandlerState {
  int wakeRead = -1;
  int wakeWrite = -1;
  volatile std::sig_atomic_t resized = 0;
  // Set by SIGTERM and SIGHUP: from then on no write to the terminal may hold up the end.
  volatile std::sig_atomic_t ending = 0;
  // Set while the program owns the screen: a crash then resets the pen and shows the cursor.
  volatile std::sig_atomic_t screenFd = -1;
  // Set while the tty is in raw mode: a crash puts the modes back.
  volatile std::sig_atomic_t modesFd = -1;
  struct termios savedModes {};
};

HandlerState handlerState;

constexpr char kCrashRestore[] = "\x1b[0m\x1b[0 q\x1b[?25h";

extern "C" void OnWakeSignal(int signal) {
  const int savedErrno = errno;
  bool wake = true;
  if (signal == SIGWINCH) {
    // One pending redraw is enough however often the window changes.
    wake = handlerState.resized == 0;
    handlerState.resized = 1;
  } else if (signal == SIGTERM || signal == SIGHUP) {
    handlerState.ending = 1;
  }
  if (wake && handlerState.wakeWrite >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(handlerState.wakeWrite, &byte, 1);
  }
  errno = savedErrno;
}

extern "C" void OnCrashSignal(int signal) {
  // Only async-signal-safe calls here; SA_RESETHAND has put the default action back.
  const int screen = handlerState.screenFd;
  if (screen >= 0) (void)!::write(screen, kCrashRestore, sizeof kCrashRestore - 1);
  const int modes = handlerState.modesFd;
  if (modes >= 0) (void)::tcsetattr(modes, TCSANOW, &handlerState.savedModes);
  (void)::raise(signal);
}

// Only interrupts: a write to a terminal that takes nothing comes back with EINTR.
extern "C" void OnTimerSignal(int) {}

constexpr int kWakeSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};

void InstallSignalHandlers() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    handlerState.wakeRead = fds[0];
    handlerState.wakeWrite = fds[1];
  }

  struct sigaction wake {};
  wake.sa_handler = OnWakeSignal;
  wake.sa_flags = SA_RESTART;
  sigemptyset(&wake.sa_mask);
  for (const int signal : kWakeSignals) sigaddset(&wake.sa_mask, signal);
  for (const int signal : {SIGINT, SIGWINCH}) ::sigaction(signal, &wake, nullptr);
  // The ends are not restarted: a write that a stalled terminal holds up returns instead.
  struct sigaction end = wake;
  end.sa_flags = 0;
  for (const int signal : {SIGTERM, SIGHUP}) ::sigaction(signal, &end, nullptr);

  struct sigaction timer {};
  timer.sa_handler = OnTimerSignal;
  timer.sa_flags = 0;
  sigemptyset(&timer.sa_mask);
  ::sigaction(SIGALRM, &timer, nullptr);

  // A write to a vanished terminal fails with EPIPE/EIO instead of killing the run, and a
  // record write past a file size limit fails with EFBIG and is reported like any failed write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction crash {};
  crash.sa_handler = OnCrashSignal;
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&crash.sa_mask);
  // Every other signal that ends a run by default hands the terminal back first.
  for (const int signal :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGUSR1, SIGUSR2}) {
    ::sigaction(signal, &crash, nullptr);
  }
}

// Job control, where there is a terminal to hand back: SIGTSTP hands it back and stops,
// SIGCONT takes it again. SIGTTIN and SIGTTOU keep their default: a run moved to the
// background stops at its next use of the terminal before it has changed anything there.
void InstallJobControlHandlers() {
  struct sigaction wake {};
  wake.sa_handler = OnWakeSignal;
  wake.sa_flags = SA_RESTART;
  sigemptyset(&wake.sa_mask);
  for (const int signal : kWakeSignals) sigaddset(&wake.sa_mask, signal);
  for (const int signal : {SIGTSTP, SIGCONT}) ::sigaction(signal, &wake, nullptr);
}

// For one Send: once the run is ending, a timer cuts every blocked write short, so that a
// terminal that takes nothing holds the end up for a short grace at most.
class EndingWrites {
 public:
  explicit EndingWrites(std::chrono::steady_clock::time_point& deadline) : deadline_(deadline) {}
  EndingWrites(const EndingWrites&) = delete;
  EndingWrites& operator=(const EndingWrites&) = delete;
  ~EndingWrites() {
    if (!armed_) return;
    const struct itimerval off {};
    (void)::setitimer(ITIMER_REAL, &off, nullptr);
  }

  // True once the run is ending and its grace is over: what the terminal does not take at
  // once is dropped.
  bool Late() {
    if (handlerState.ending == 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (deadline_ == std::chrono::steady_clock::time_point{}) deadline_ = now + kGrace;
    if (!armed_) {
      struct itimerval tick {};
      tick.it_interval.tv_usec = kTick;
      tick.it_value.tv_usec = kTick;
      armed_ = ::setitimer(ITIMER_REAL, &tick, nullptr) == 0;
    }
    return now >= deadline_;
  }

 private:
  static constexpr std::chrono::milliseconds kGrace{300};
  static constexpr suseconds_t kTick = 20000;
  std::chrono::steady_clock::time_point& deadline_;  // shared by the Sends of one end
  bool armed_ = false;
};

// The signals that arrived since the last look, in order.
std::string TakeWakeBytes() {
  std::string signals;
  if (handlerState.wakeRead < 0) return signals;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(handlerState.wakeRead, buffer, sizeof buffer);
    if (n > 0) {
      signals.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return signals;
  }
}

// ---------------------------------------------------------------------------------------------
// The modes of the tty the keys come from: raw while the program runs, as found at the end
// and while the program is stopped.
class TtyModes {
 public:
  TtyModes() = default;
  TtyModes(const TtyModes&) = delete;
  TtyModes& operator=(const TtyModes&) = delete;
  ~TtyModes() { Restore(); }

  // Returns the erase byte the terminal was set up with.
  std::uint8_t EnterRaw(int fd) {
    if (::tcgetattr(fd, &found_) != 0) return 127;
    raw_ = found_;
    raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF);
    raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    handlerState.savedModes = found_;
    handlerState.modesFd = fd;
    // TCSANOW keeps keys typed before the start: they are the first keystrokes.
    if (::tcsetattr(fd, TCSANOW, &raw_) != 0) {
      handlerState.modesFd = -1;
    } else {
      fd_ = fd;
    }
    const cc_t erase = found_.c_cc[VERASE];
    return erase == _POSIX_VDISABLE ? std::uint8_t{127} : static_cast<std::uint8_t>(erase);
  }

  // Before a stop: the modes as found, until TakeBack.
  void HandBack() {
    if (fd_ < 0 || !rawOn_) return;
    handlerState.modesFd = -1;
    Set(found_);
    rawOn_ = false;
  }

  // After a stop: raw again. Also after a stop that came from outside, without HandBack:
  // whoever had the terminal meanwhile may have changed its modes.
  void TakeBack() {
    if (fd_ < 0) return;
    // In the background this stops the run (SIGTTOU) until it is in the foreground again.
    while (::tcsetattr(fd_, TCSANOW, &raw_) != 0 && errno == EINTR) {
    }
    rawOn_ = true;
    handlerState.modesFd = fd_;
  }

  // Once: the modes as found.
  void Restore() {
    if (fd_ < 0) return;
    handlerState.modesFd = -1;
    if (rawOn_) Set(found_);
    fd_ = -1;
  }

 private:
  // After what was written has gone out; but once the run is ending, at once: a terminal
  // that reads nothing would never let it drain.
  void Set(const struct termios& modes) {
    while (::tcsetattr(fd_, handlerState.ending != 0 ? TCSANOW : TCSADRAIN, &modes) != 0 &&
           errno == EINTR) {
    }
  }

  int fd_ = -1;
  bool rawOn_ = true;  // while fd_ is set
  struct termios found_ {};
  struct termios raw_ {};
};

// ---------------------------------------------------------------------------------------------
// The screen on a terminal: each Present sends only what changed, in one write.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, bool ownsFd, RenderTarget target, std::shared_ptr<TtyModes> modes)
      : fd_(fd), ownsFd_(ownsFd), target_(target), modes_(std::move(modes)) {}
  ~TerminalDisplay() override {
    if (handlerState.screenFd == fd_) handlerState.screenFd = -1;
    if (ownsFd_) ::close(fd_);
  }

  void Present(TextScreen& screen) override {
    if (restored_ || !screen.Drawn()) return;
    const Frame frame = screen.TakeFrame();
    if (!takenOver_) {
      takenOver_ = true;
      handlerState.resized = 0;
      if (!gone_) handlerState.screenFd = fd_;
      ReadGeometry();
    } else if (handlerState.resized != 0) {
      handlerState.resized = 0;
      ReadGeometry();
      last_.valid = false;
    }
    Show(frame);
  }

  void WritePlain(std::string_view text) override {
    if (!restored_) Send(text);
  }

  void Restore(TextScreen& screen) override {
    if (restored_) return;
    Present(screen);
    if (takenOver_) {
      Send(tooSmall_ ? std::string(kCrashRestore) : RenderRestore(last_));
      handlerState.screenFd = -1;
    }
    restored_ = true;
    if (modes_) modes_->Restore();
  }

  // Before a stop: the terminal as at the end of a run.
  void Suspend() {
    if (!takenOver_ || restored_) return;
    Send(tooSmall_ || !last_.valid ? std::string(kCrashRestore) : RenderRestore(last_));
  }

  // After a stop: whatever was on the terminal meanwhile is drawn over, in full.
  void Resume() {
    if (!takenOver_ || restored_) return;
    handlerState.resized = 0;
    ReadGeometry();
    last_.valid = false;
    noticeShown_ = false;
    if (latest_) Show(*latest_);
  }

  // A resize while the program waits: draw again at once, in full.
  void OnResize() {
    if (handlerState.resized == 0) return;
    handlerState.resized = 0;
    if (!takenOver_ || restored_) return;
    ReadGeometry();
    last_.valid = false;
    if (latest_) Show(*latest_);
  }

 private:
  void Show(const Frame& frame) {
    latest_ = frame;
    latest_->bells = 0;
    if (tooSmall_) {
      std::string bytes;
      if (!noticeShown_) {
        if (!askedResize_) {
          bytes += "\x1b[8;25;80t";
          askedResize_ = true;
        }
        bytes += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
        bytes += "Please make this terminal at least 80 columns wide and 25 rows high.";
        noticeShown_ = true;
      }
      bytes.append(static_cast<std::size_t>(frame.bells > 0 ? frame.bells : 0), '\a');
      last_.valid = false;
      if (!bytes.empty()) Send(bytes);
      return;
    }
    noticeShown_ = false;
    RenderResult result = RenderFrame(last_, frame, target_);
    if (!result.bytes.empty()) Send(result.bytes);
    last_ = std::move(result.drawn);
  }

  void ReadGeometry() {
    struct winsize size {};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      tooSmall_ = size.ws_row < kRows || size.ws_col < kColumns;
      target_.exactSize = size.ws_row == kRows && size.ws_col == kColumns;
    } else {
      tooSmall_ = false;  // a size nobody reports: assume the screen fits
      target_.exactSize = false;
    }
  }

  // All of it in as few writes as the terminal takes; a terminal that went away gets no more,
  // and once the run is ending, one that takes nothing holds it up for a short grace only.
  void Send(std::string_view bytes) {
    EndingWrites ending(endingDeadline_);
    while (!gone_ && !bytes.empty()) {
      const bool late = ending.Late();
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        if (late || ending.Late()) return;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (late) return;
        struct pollfd out {fd_, POLLOUT, 0};
        (void)::poll(&out, 1, -1);
      } else {
        gone_ = true;
        if (handlerState.screenFd == fd_) handlerState.screenFd = -1;
      }
    }
  }

  int fd_;
  bool ownsFd_;
  RenderTarget target_;
  std::shared_ptr<TtyModes> modes_;
  DrawnFrame last_;
  std::optional<Frame> latest_;  // the program's last frame, for a redraw after a resize
  bool takenOver_ = false;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  bool askedResize_ = false;
  bool gone_ = false;
  bool restored_ = false;
  std::chrono::steady_clock::time_point endingDeadline_{};
};

// ---------------------------------------------------------------------------------------------
// What both key sources share: the signals that arrive while waiting.

constexpr char kEndBytes[] = {static_cast<char>(SIGTERM), static_cast<char>(SIGHUP), '\0'};

class SignalledKeys : public KeySource {
 public:
  void SetResizeHandler(std::function<void()> onResize) { onResize_ = std::move(onResize); }
  void SetJobControl(std::function<void()> onStop, std::function<void()> onContinue) {
    onStop_ = std::move(onStop);
    onContinue_ = std::move(onContinue);
  }

 protected:
  void TakeSignals() {
    const std::string signals = TakeWakeBytes();
    for (std::size_t i = 0; i < signals.size(); ++i) {
      const int signal = static_cast<unsigned char>(signals[i]);
      if (signal == SIGTSTP) {
        // No stop when a SIGCONT behind it has already ended it, or when the run ends anyway.
        const bool over = signals.find(static_cast<char>(SIGCONT), i + 1) != std::string::npos;
        const bool ending = end_ || signals.find_first_of(kEndBytes) != std::string::npos;
        if (onStop_ && !over && !ending) onStop_();
      } else if (signal == SIGCONT) {
        if (onContinue_) onContinue_();
      } else if (signal == SIGINT) {
        keys_.push_back(Key::Extended(scan::kCtrlBreak));
      } else if (signal == SIGTERM) {
        if (!end_) end_ = KeyEvent{KeyEvent::Type::Terminate, Key{}, SIGTERM};
      } else if (signal == SIGHUP) {
        if (!end_) end_ = KeyEvent{KeyEvent::Type::Hangup, Key{}, SIGHUP};
      } else if (signal == SIGWINCH) {
        if (onResize_) onResize_();
      }
    }
  }

  // What a wait returns without reading: an end that came, or a key already decoded.
  std::optional<KeyEvent> Ready() {
    TakeSignals();
    if (end_) return end_;
    if (keys_.empty()) return std::nullopt;
    const Key key = keys_.front();
    keys_.pop_front();
    return KeyEvent{KeyEvent::Type::Key, key, 0};
  }

  // An end stays: every later wait returns it at once.
  std::optional<KeyEvent> end_;
  std::deque<Key> keys_;

 private:
  std::function<void()> onResize_;
  std::function<void()> onStop_;
  std::function<void()> onContinue_;
};

KeyEvent KeyOf(Key key) { return KeyEvent{KeyEvent::Type::Key, key, 0}; }

// Keys from a terminal in raw mode, decoded from its byte sequences.
class TerminalKeys final : public SignalledKeys {
 public:
  TerminalKeys(int fd, std::shared_ptr<TtyModes> modes) : fd_(fd), modes_(std::move(modes)) {
    erase_ = modes_->EnterRaw(fd_);
  }

  KeyEvent WaitKey() override {
    for (;;) {
      if (std::optional<KeyEvent> ready = Ready()) return *ready;
      int timeout = -1;
      if (!pending_.empty()) {
        const auto waited = std::chrono::steady_clock::now() - lastByte_;
        const auto left = kSequenceGap - std::chrono::duration_cast<std::chrono::milliseconds>(waited);
        timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      struct pollfd fds[2] = {{fd_, POLLIN, 0}, {handlerState.wakeRead, POLLIN, 0}};
      const int ready = ::poll(fds, handlerState.wakeRead >= 0 ? 2 : 1, timeout);
      if (ready < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        end_ = KeyEvent{KeyEvent::Type::Hangup, Key{}, 0};
        continue;
      }
      if (ready == 0) {
        Decode(true);
        continue;
      }
      if (fds[1].revents != 0) TakeSignals();
      if (fds[0].revents != 0) ReadTerminal();
    }
  }

  bool KeyWaiting() override {
    TakeSignals();
    if (!end_ && keys_.empty()) {
      struct pollfd fd {fd_, POLLIN, 0};
      if (::poll(&fd, 1, 0) > 0 && fd.revents != 0) ReadTerminal();
      if (keys_.empty() && !pending_.empty() &&
          std::chrono::steady_clock::now() - lastByte_ >= kSequenceGap) {
        Decode(true);
      }
    }
    return end_.has_value() || !keys_.empty();
  }

  void DiscardTypeAhead() override {
    if (!end_) (void)::tcflush(fd_, TCIFLUSH);
    keys_.clear();
    pending_.clear();
  }

 private:
  static constexpr std::chrono::milliseconds kSequenceGap{30};
  static constexpr std::size_t kLongestPending = 256;

  void ReadTerminal() {
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      lastByte_ = std::chrono::steady_clock::now();
      Decode(pending_.size() > kLongestPending);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal closed under us (EOF or EIO): nothing will come from it any more.
      if (!end_) end_ = KeyEvent{KeyEvent::Type::Hangup, Key{}, 0};
    }
  }

  void Decode(bool timedOut) {
    if (pending_.empty()) return;
    const DecodeResult result = DecodeKeys(pending_, timedOut, erase_);
    keys_.insert(keys_.end(), result.keys.begin(), result.keys.end());
    // After the gap nothing more belongs to the sequence: whatever is left is dropped.
    pending_.erase(0, timedOut ? pending_.size() : result.consumed);
  }

  int fd_;
  std::shared_ptr<TtyModes> modes_;
  std::uint8_t erase_ = 127;
  std::string pending_;  // bytes of a sequence not yet complete
  std::chrono::steady_clock::time_point lastByte_{};
};

// Keys from a redirected standard input: one byte a key, no decoding.
class StreamKeys final : public SignalledKeys {
 public:
  KeyEvent WaitKey() override {
    for (;;) {
      if (std::optional<KeyEvent> ready = Ready()) return *ready;
      if (endOfInput_) return KeyEvent{KeyEvent::Type::EndOfInput, Key{}, 0};
      struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {handlerState.wakeRead, POLLIN, 0}};
      const int ready = ::poll(fds, handlerState.wakeRead >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        endOfInput_ = true;
        continue;
      }
      if (fds[1].revents != 0) TakeSignals();
      if (fds[0].revents != 0) {
        if (std::optional<Key> key = ReadByte()) return KeyOf(*key);
      }
    }
  }

  bool KeyWaiting() override {
    TakeSignals();
    if (end_ || !keys_.empty() || endOfInput_) return true;
    struct pollfd fd {STDIN_FILENO, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && fd.revents != 0;
  }

  // The stream's bytes are the script of the run, not type-ahead: only queued keys go.
  void DiscardTypeAhead() override { keys_.clear(); }

 private:
  std::optional<Key> ReadByte() {
    // One byte a read: whatever follows in the input stays there for whoever reads next.
    unsigned char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte == 0 ? Key::Extended(scan::kCtrl2) : Key::Char(byte);
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) endOfInput_ = true;
    return std::nullopt;
  }

  bool endOfInput_ = false;
};

ColorMode ColorModeFromEnvironment() {
  const char* colorTerm = std::getenv("COLORTERM");
  if (colorTerm != nullptr &&
      (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0)) {
    return ColorMode::TrueColor;
  }
  return ColorMode::Ansi16;
}

}  // namespace

TerminalSetup OpenTerminal() {
  TerminalSetup setup;
  setup.streams.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  setup.streams.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  setup.streams.outputFd = STDOUT_FILENO;

  InstallSignalHandlers();

  auto modes = std::make_shared<TtyModes>();
  TerminalDisplay* terminal = nullptr;
  int screenFd = -1;
  bool ownsFd = false;
  if (setup.streams.outputIsTerminal) {
    screenFd = STDOUT_FILENO;
  } else {
    screenFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownsFd = screenFd >= 0;
  }
  if (screenFd >= 0) {
    const RenderTarget target{ColorModeFromEnvironment(), LoadCapabilities(std::getenv("TERM")), false};
    auto display = std::make_unique<TerminalDisplay>(screenFd, ownsFd, target, modes);
    terminal = display.get();
    setup.display = std::move(display);
  } else {
    setup.display = std::make_unique<MemoryDisplay>();
  }

  std::unique_ptr<SignalledKeys> keys;
  if (setup.streams.inputIsTerminal) {
    keys = std::make_unique<TerminalKeys>(STDIN_FILENO, modes);
  } else {
    keys = std::make_unique<StreamKeys>();
  }
  if (terminal != nullptr) keys->SetResizeHandler([terminal] { terminal->OnResize(); });
  if (terminal != nullptr || setup.streams.inputIsTerminal) {
    keys->SetJobControl(
        [terminal, modes] {
          if (terminal != nullptr) terminal->Suspend();
          modes->HandBack();
          // SIGSTOP, not SIGTSTP: the kernel drops a terminal stop signal's default action in a
          // process group without a job-controlling parent, and the stop was asked for.
          (void)::raise(SIGSTOP);
        },
        [terminal, modes] {
          modes->TakeBack();
          if (terminal != nullptr) terminal->Resume();
        });
    InstallJobControlHandlers();
  }
  setup.keys = std::move(keys);
  return setup;
}

}  // namespace countylog
