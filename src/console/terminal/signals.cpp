#include "console/terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace countylog::signals {

namespace {

// What the handlers need, and nothing else: the self-pipe that wakes the key wait, the resize
// flag, and what a crash must hand back (the screen's descriptor and the modes found).
struct HandlerState {
  int wakeRead = -1;
  int wakeWrite = -1;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t ending = 0;
  volatile std::sig_atomic_t screenFd = -1;
  volatile std::sig_atomic_t modesFd = -1;
  struct termios savedModes {};
};

HandlerState handlerState;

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
  if (screen >= 0) (void)!::write(screen, kHandBackBytes, sizeof kHandBackBytes - 1);
  const int modes = handlerState.modesFd;
  if (modes >= 0) (void)::tcsetattr(modes, TCSANOW, &handlerState.savedModes);
  (void)::raise(signal);
}

// Only interrupts: a write to a terminal that takes nothing comes back with EINTR.
extern "C" void OnTimerSignal(int) {}

constexpr int kWakeSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};

struct sigaction WakeAction() {
  struct sigaction wake {};
  wake.sa_handler = OnWakeSignal;
  wake.sa_flags = SA_RESTART;
  sigemptyset(&wake.sa_mask);
  for (const int signal : kWakeSignals) sigaddset(&wake.sa_mask, signal);
  return wake;
}

}  // namespace

int Install() {
  int fds[2];
  int pipeError = 0;
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    handlerState.wakeRead = fds[0];
    handlerState.wakeWrite = fds[1];
  } else {
    pipeError = errno;
  }

  struct sigaction crash {};
  crash.sa_handler = OnCrashSignal;
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&crash.sa_mask);

  const struct sigaction wake = WakeAction();
  ::sigaction(SIGWINCH, &wake, nullptr);
  if (pipeError == 0) {
    ::sigaction(SIGINT, &wake, nullptr);
    // The ends are not restarted: a write that a stalled terminal holds up returns instead.
    struct sigaction end = wake;
    end.sa_flags = 0;
    for (const int signal : {SIGTERM, SIGHUP}) ::sigaction(signal, &end, nullptr);
  } else {
    // Nothing could wake a wait: these end the run at once, with the terminal handed back.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &crash, nullptr);
  }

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

  // Every other signal that ends a run by default hands the terminal back first.
  for (const int signal :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGUSR1,
        SIGUSR2, SIGSTKFLT, SIGVTALRM, SIGPROF, SIGIO, SIGPWR}) {
    ::sigaction(signal, &crash, nullptr);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) ::sigaction(signal, &crash, nullptr);
  return pipeError;
}

// SIGTSTP hands the terminal back and stops, SIGCONT takes it again. SIGTTIN and SIGTTOU keep
// their default: a run moved to the background stops at its next use of the terminal before it
// has changed anything there.
void InstallJobControl() {
  const struct sigaction wake = WakeAction();
  for (const int signal : {SIGTSTP, SIGCONT}) ::sigaction(signal, &wake, nullptr);
}

int WakeFd() { return handlerState.wakeRead; }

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

bool Ending() { return handlerState.ending != 0; }

bool TakeResize() {
  if (handlerState.resized == 0) return false;
  handlerState.resized = 0;
  return true;
}

void ScreenOwned(int fd) { handlerState.screenFd = fd; }

void ScreenReleased(int fd) {
  if (handlerState.screenFd == fd) handlerState.screenFd = -1;
}

void ModesRaw(int fd, const struct termios& found) {
  handlerState.savedModes = found;
  handlerState.modesFd = fd;
}

void ModesReleased() { handlerState.modesFd = -1; }

}  // namespace countylog::signals
