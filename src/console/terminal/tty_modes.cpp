#include "console/terminal/tty_modes.h"

#include <unistd.h>

#include <cerrno>

#include "console/terminal/signals.h"

namespace countylog {

std::uint8_t TtyModes::TakeOver(int fd) {
  if (::tcgetattr(fd, &found_) != 0) return 127;
  raw_ = found_;
  raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  signals::ModesRaw(fd, found_);
  // TCSANOW keeps keys typed before the start: they are the first keystrokes.
  if (::tcsetattr(fd, TCSANOW, &raw_) != 0) {
    signals::ModesReleased();
  } else {
    fd_ = fd;
  }
  const cc_t erase = found_.c_cc[VERASE];
  return erase == _POSIX_VDISABLE ? std::uint8_t{127} : static_cast<std::uint8_t>(erase);
}

void TtyModes::HandBackWhileStopped() {
  if (fd_ < 0 || !rawOn_) return;
  signals::ModesReleased();
  Set(found_);
  rawOn_ = false;
}

void TtyModes::TakeOverAgain() {
  if (fd_ < 0) return;
  // In the background this stops the run (SIGTTOU) until it is in the foreground again.
  while (::tcsetattr(fd_, TCSANOW, &raw_) != 0 && errno == EINTR) {
  }
  rawOn_ = true;
  signals::ModesRaw(fd_, found_);
}

void TtyModes::HandBack() {
  if (fd_ < 0) return;
  signals::ModesReleased();
  if (rawOn_) Set(found_);
  fd_ = -1;
}

// After what was written has gone out; but once the run is ending, at once: a terminal that
// reads nothing would never let it drain.
void TtyModes::Set(const struct termios& modes) {
  while (::tcsetattr(fd_, signals::Ending() ? TCSANOW : TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

}  // namespace countylog
