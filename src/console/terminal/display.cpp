/*
 * Keeps a text screen on a terminal by sending what differs between the last drawn frame and the
 * new one. Present takes a frame and Show renders it against last_; clearing last_.valid makes the
 * next draw a full one. A window that is too small gets a notice instead. Output goes through
 * Send, which falls silent once the descriptor is gone. HandBack ends the display for good, while
 * HandBackWhileStopped and TakeOverAgain bracket a job stop.
 */
#include "console/terminal/display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "console/terminal/bounded_write.h"
#include "console/terminal/signals.h"

namespace countylog {

// Sends no restoring bytes: HandBack has to run before this.
TerminalDisplay::~TerminalDisplay() {
  signals::ScreenReleased(fd_);
  if (ownsFd_) ::close(fd_);
}

void TerminalDisplay::Present(TextScreen& screen) {
  if (handedBack_ || !screen.Drawn()) return;
  const Frame frame = screen.TakeFrame();
  if (!takenOver_) {
    // A resize noted before the first frame is discarded, since the size is read just below
    // anyway.
    takenOver_ = true;
    (void)signals::TakeResize();
    if (!gone_) signals::ScreenOwned(fd_);
    ReadGeometry();
  } else if (signals::TakeResize()) {
    ReadGeometry();
    last_.valid = false;
  }
  Show(frame);
}

void TerminalDisplay::WritePlain(std::string_view text) {
  if (!handedBack_) Send(text);
}

void TerminalDisplay::HandBack(TextScreen& screen) {
  if (handedBack_) return;
  // Memory may have run out: the terminal is handed back all the same.
  try {
    // Must come before handedBack_ is set, or Present would return without drawing the final
    // frame.
    Present(screen);
  } catch (const std::bad_alloc&) {
    last_.valid = false;
  }
  if (takenOver_) {
    std::string restore;
    try {
      if (!tooSmall_) restore = RenderRestore(last_);
    } catch (const std::bad_alloc&) {
      restore.clear();
    }
    // With the notice up or memory exhausted, restore is empty and the fixed bytes go out, which
    // needs no allocation here.
    Send(restore.empty() ? std::string_view(signals::kHandBackBytes) : std::string_view(restore));
    signals::ScreenReleased(fd_);
  }
  handedBack_ = true;
  if (modes_) modes_->HandBack();
}

void TerminalDisplay::ShowReport(std::string_view text) {
  // The cells that hold the report are not shown while the notice stands in for the screen:
  // the report goes out as plain text below the notice, with the terminal's own pen and cursor.
  if (!takenOver_ || handedBack_ || !tooSmall_) return;
  if (!reportShown_) {
    Send(signals::kHandBackBytes);
    reportShown_ = true;
  }
  Send(text);
}

void TerminalDisplay::HandBackWhileStopped() {
  // handedBack_ stays false here, so that TakeOverAgain can draw later.
  if (!takenOver_ || handedBack_) return;
  Send(tooSmall_ || !last_.valid ? std::string(signals::kHandBackBytes)
                                 : RenderRestore(last_));
}

void TerminalDisplay::TakeOverAgain() {
  if (!takenOver_ || handedBack_) return;
  (void)signals::TakeResize();
  ReadGeometry();
  last_.valid = false;
  // Other output may have covered the notice during the stop, so it has to be sent anew.
  noticeShown_ = false;
  if (latest_) Show(*latest_);
}

void TerminalDisplay::OnResize() {
  if (!signals::TakeResize()) return;
  if (!takenOver_ || handedBack_) return;
  ReadGeometry();
  last_.valid = false;
  if (latest_) Show(*latest_);
}

void TerminalDisplay::Show(const Frame& frame) {
  latest_ = frame;
  // Bells ring once, from the frame Present passes in; the copy kept for redraws must not ring
  // them again.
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

void TerminalDisplay::ReadGeometry() {
  struct winsize size {};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    // One row short of kRows is too small; one row over fits but is not exact.
    tooSmall_ = size.ws_row < kRows || size.ws_col < kColumns;
    target_.exactSize = size.ws_row == kRows && size.ws_col == kColumns;
  } else {
    tooSmall_ = false;  // a size nobody reports: assume the screen fits
    target_.exactSize = false;
  }
}

// A terminal that went away gets no more.
void TerminalDisplay::Send(std::string_view bytes) {
  if (gone_) return;
  // The deadline is shared: if one write uses 200 ms of the 300 ms grace, the next has 100 ms
  // left. A Dropped outcome does not set gone_, so later sends still try.
  if (WriteBounded(fd_, bytes, endingDeadline_) == WriteOutcome::Gone) {
    gone_ = true;
    signals::ScreenReleased(fd_);
  }
}

}  // namespace countylog
