/*
 * Fills closed standard descriptors and assembles the terminal side of a run: signal handlers,
 * display, key source and, for a redirected standard output, a bounded output. The terminal
 * display, the terminal keys and the job control callbacks share one TtyModes, so they act on the
 * same saved modes. The callbacks keep a plain pointer to the display, which must outlive their
 * last call.
 */
#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/terminal/bounded_write.h"
#include "console/terminal/capabilities.h"
#include "console/terminal/display.h"
#include "console/terminal/key_sources.h"
#include "console/terminal/signals.h"
#include "console/terminal/tty_modes.h"

namespace countylog {

namespace {

ColorMode ColorModeFromEnvironment() {
  const char* colorTerm = std::getenv("COLORTERM");
  // The match is exact, case included: TRUECOLOR or an unset variable ends in the 16 colours.
  if (colorTerm != nullptr &&
      (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0)) {
    return ColorMode::TrueColor;
  }
  return ColorMode::Ansi16;
}

}  // namespace

void OpenMissingStandardDescriptors() {
  // Going upwards matters: with 0 and 2 closed, 0 is filled first, so the open for 2 finds 2 as
  // the lowest free number.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, since those below it are open by now.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      (void)::dup2(opened, fd);
      (void)::close(opened);
    }
  }
}

TerminalSetup OpenTerminal() {
  TerminalSetup setup;
  setup.streams.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  setup.streams.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  setup.streams.outputFd = STDOUT_FILENO;

  setup.failure = signals::Install();

  auto modes = std::make_shared<TtyModes>();
  TerminalDisplay* terminal = nullptr;
  int screenFd = -1;
  bool ownsFd = false;
  if (setup.streams.outputIsTerminal) {
    screenFd = STDOUT_FILENO;
  } else {
    screenFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownsFd = screenFd >= 0;
    // No controlling terminal is no failure; running out of descriptors is.
    if (screenFd < 0 && (errno == EMFILE || errno == ENFILE) && setup.failure == 0) {
      setup.failure = errno;
    }
    setup.output = std::make_unique<BoundedOutput>(STDOUT_FILENO);
    setup.streams.output = setup.output.get();
  }
  if (screenFd >= 0) {
    const RenderTarget target{ColorModeFromEnvironment(), LoadCapabilities(std::getenv("TERM")), false};
    auto display = std::make_unique<TerminalDisplay>(screenFd, ownsFd, target, modes);
    // Taken before the move below, which hands on ownership but leaves the object at its address.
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
          // The display goes first: the drain in TtyModes::Set lets anything it wrote go out
          // before the modes change, unless the run is ending.
          if (terminal != nullptr) terminal->HandBackWhileStopped();
          modes->HandBackWhileStopped();
          // SIGSTOP, not SIGTSTP: the kernel drops a terminal stop signal's default action in a
          // process group without a job-controlling parent, and the stop was asked for.
          (void)::raise(SIGSTOP);
        },
        [terminal, modes] {
          // The reverse order: the display resumes on a tty that is raw again, if the keys had
          // made it so.
          modes->TakeOverAgain();
          if (terminal != nullptr) terminal->TakeOverAgain();
        });
    signals::InstallJobControl();
  }
  setup.keys = std::move(keys);
  return setup;
}

}  // namespace countylog
