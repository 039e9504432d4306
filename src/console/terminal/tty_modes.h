// The modes of the tty the keys come from: raw while the program owns it, as found at the end
// and while the program is stopped.
#pragma once

#include <termios.h>

#include <cstdint>

namespace countylog {

class TtyModes {
 public:
  TtyModes() = default;
  TtyModes(const TtyModes&) = delete;
  TtyModes& operator=(const TtyModes&) = delete;
  ~TtyModes() { HandBack(); }

  // Raw mode on fd; returns the erase byte the terminal was set up with.
  std::uint8_t TakeOver(int fd);
  // Before a job stop: the modes as found, until TakeOverAgain.
  void HandBackWhileStopped();
  // After a job stop: raw again. Also after a stop that came from outside, without
  // HandBackWhileStopped: whoever had the terminal meanwhile may have changed its modes.
  void TakeOverAgain();
  // Once, at the end: the modes as found.
  void HandBack();

 private:
  void Set(const struct termios& modes);

  int fd_ = -1;
  bool rawOn_ = true;  // while fd_ is set
  struct termios found_ {};
  struct termios raw_ {};
};

}  // namespace countylog
