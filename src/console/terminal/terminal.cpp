#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&wake.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) ::sigaction(signal, &wake, nullptr);

  // A write to a vanished terminal fails with EPIPE/EIO instead of killing the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction crash {};
  crash.sa_handler = OnCrashSignal;
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&crash.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS}) {
    ::sigaction(signal, &crash, nullptr);
  }
}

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
// The modes of the tty the keys come from: raw while the program runs, as found at the end.
class TtyModes {
 public:
  TtyModes() = default;
  TtyModes(const TtyModes&) = delete;
  TtyModes& operator=(const TtyModes&) = delete;
  ~TtyModes() { Restore(); }

  // Returns the erase byte the terminal was set up with.
  std::uint8_t EnterRaw(int fd) {
    if (::tcgetattr(fd, &found_) != 0) return 127;
    struct termios raw = found_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    handlerState.savedModes = found_;
    handlerState.modesFd = fd;
    // TCSANOW keeps keys typed before the start: they are the first keystrokes.
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
      handlerState.modesFd = -1;
    } else {
      fd_ = fd;
    }
    const cc_t erase = found_.c_cc[VERASE];
    return erase == _POSIX_VDISABLE ? std::uint8_t{127} : static_cast<std::uint8_t>(erase);
  }

  // Once: the modes as found, after what was written has gone out.
  void Restore() {
    if (fd_ < 0) return;
    handlerState.modesFd = -1;
    while (::tcsetattr(fd_, TCSADRAIN, &found_) != 0 && errno == EINTR) {
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  struct termios found_ {};
};

// ---------------------------------------------------------------------------------------------
// The screen on a terminal: each Present sends only what changed, in one write.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, bool ownsFd, ColorMode mode, std::shared_ptr<TtyModes> modes)
      : fd_(fd), ownsFd_(ownsFd), mode_(mode), modes_(std::move(modes)) {}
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
    RenderResult result = RenderFrame(last_, frame, mode_);
    if (!result.bytes.empty()) Send(result.bytes);
    last_ = std::move(result.drawn);
  }

  void ReadGeometry() {
    struct winsize size {};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      tooSmall_ = size.ws_row < kRows || size.ws_col < kColumns;
    } else {
      tooSmall_ = false;  // a size nobody reports: assume the screen fits
    }
  }

  // All of it in as few writes as the terminal takes; a terminal that went away gets no more.
  void Send(std::string_view bytes) {
    while (!gone_ && !bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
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
  ColorMode mode_;
  std::shared_ptr<TtyModes> modes_;
  DrawnFrame last_;
  std::optional<Frame> latest_;  // the program's last frame, for a redraw after a resize
  bool takenOver_ = false;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  bool askedResize_ = false;
  bool gone_ = false;
  bool restored_ = false;
};

// ---------------------------------------------------------------------------------------------
// What both key sources share: the signals that arrive while waiting.
class SignalledKeys : public KeySource {
 public:
  void SetResizeHandler(std::function<void()> onResize) { onResize_ = std::move(onResize); }

 protected:
  void TakeSignals() {
    for (const char byte : TakeWakeBytes()) {
      const int signal = static_cast<unsigned char>(byte);
      if (signal == SIGINT) {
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

  // An end stays: every later wait returns it at once.
  std::optional<KeyEvent> end_;
  std::deque<Key> keys_;

 private:
  std::function<void()> onResize_;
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
      TakeSignals();
      if (end_) return *end_;
      if (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        return KeyOf(key);
      }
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
      TakeSignals();
      if (end_) return *end_;
      if (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        return KeyOf(key);
      }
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
    auto display = std::make_unique<TerminalDisplay>(screenFd, ownsFd, ColorModeFromEnvironment(), modes);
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
  setup.keys = std::move(keys);
  return setup;
}

}  // namespace countylog
