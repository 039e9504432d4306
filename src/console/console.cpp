#include "console/console.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace countylog {

Console::Console(Stop& stop, Display& display, KeySource& keys, ConsoleStreams streams)
    : stop_(stop),
      display_(display),
      streams_(streams),
      screen_(stop),
      keyboard_(keys, stop, [this] { display_.Present(screen_); }) {
  // The terminal's cursor is not asked for: the screen starts as at the top left.
  screen_.TakeOver(1, 1);
}

void Console::WriteOutput(std::string_view text) {
  if (!streams_.outputIsTerminal) {
    // Redirected standard output gets the bytes as they are.
    if (streams_.output != nullptr) {
      streams_.output->Write(text);
      return;
    }
    while (!text.empty()) {
      const ssize_t n = ::write(streams_.outputFd, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
  if (screen_.Drawn()) {
    screen_.WriteReport(text);
    display_.ShowReport(text);
  } else {
    display_.WritePlain(text);
  }
}

void Console::Pause() {
  display_.Present(screen_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Console::WaitAnyKey() {
  // Any event ends the wait: a key, the end of input, a signal.
  display_.Present(screen_);
  (void)keyboard_.Source().WaitKey();
}

void Console::HandBack() {
  if (handedBack_) return;
  handedBack_ = true;
  screen_.HandBack();
  display_.HandBack(screen_);
}

}  // namespace countylog
