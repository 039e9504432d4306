/*
 * Plays a string of keys into a whole run over a temporary log and collects the frames drawn.
 * Typist supplies the keys and reports the end of input once they run out; FrameLog takes a frame
 * whenever something was drawn.
 */
#include "program_frames.h"

#include <deque>

#include "console/console.h"
#include "log/system_calls.h"
#include "program_fixture.h"
#include "run.h"

namespace countylog::testing {
namespace {

// Keys typed one at a time, as a person types: none is ever waiting.
class Typist final : public KeySource {
 public:
  explicit Typist(std::string_view keys) {
    // The cast keeps bytes above 127 as codes 128 to 255 where char is signed.
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  KeyEvent WaitKey() override {
    if (keys_.empty()) return KeyEvent{KeyEvent::Type::EndOfInput, {}, 0};
    const std::uint8_t code = keys_.front();
    keys_.pop_front();
    return KeyEvent{KeyEvent::Type::Key, Key::Char(code), 0};
  }
  bool KeyWaiting() override { return false; }
  void DiscardTypeAhead() override { keys_.clear(); }

 private:
  std::deque<std::uint8_t> keys_;
};

class FrameLog final : public Display {
 public:
  void Present(TextScreen& screen) override {
    if (screen.Drawn()) frames.push_back(screen.TakeFrame());
  }
  void WritePlain(std::string_view) override {}
  // The closing frame joins the same list, after those drawn before waits.
  void HandBack(TextScreen& screen) override { Present(screen); }
  std::vector<Frame> frames;
};

}  // namespace

std::vector<Frame> ProgramFrames(std::string_view keys, const std::vector<CountyRecord>& log) {
  // Declared first so that it is destroyed last, after the run that works in its directory.
  ScratchDirectory directory;
  WriteLog(directory.LogPath(), log);
  PosixSystemCalls system;
  FrameLog display;
  Typist typist(keys);
  Run run(system, display, typist, ConsoleStreams{false, false, -1});
  run.Execute();
  return display.frames;
}

}  // namespace countylog::testing
