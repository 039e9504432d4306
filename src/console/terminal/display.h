// The screen on a terminal: each Present sends only what changed, in one write.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/terminal/render.h"
#include "console/terminal/tty_modes.h"

namespace countylog {

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, bool ownsFd, RenderTarget target, std::shared_ptr<TtyModes> modes)
      : fd_(fd), ownsFd_(ownsFd), target_(target), modes_(std::move(modes)) {}
  ~TerminalDisplay() override;

  void Present(TextScreen& screen) override;
  void WritePlain(std::string_view text) override;
  void HandBack(TextScreen& screen) override;
  void ShowReport(std::string_view text) override;

  // Before a job stop: the terminal as at the end of a run.
  void HandBackWhileStopped();
  // After a job stop: whatever was on the terminal meanwhile is drawn over, in full.
  void TakeOverAgain();
  // A resize while the program waits: draw again at once, in full.
  void OnResize();

 private:
  void Show(const Frame& frame);
  void ReadGeometry();
  void Send(std::string_view bytes);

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
  bool handedBack_ = false;
  bool reportShown_ = false;  // as plain text, on a terminal too small for the screen
  std::chrono::steady_clock::time_point endingDeadline_{};  // shared by the writes of one end
};

}  // namespace countylog
