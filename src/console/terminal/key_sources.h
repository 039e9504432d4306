// Where a run's keys come from: a terminal in raw mode, or a redirected standard input. Both
// also answer a wait with the signals that came while waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/keyboard.h"
#include "console/terminal/tty_modes.h"

namespace countylog {

class SignalledKeys : public KeySource {
 public:
  void SetResizeHandler(std::function<void()> onResize) { onResize_ = std::move(onResize); }
  void SetJobControl(std::function<void()> onStop, std::function<void()> onContinue) {
    onStop_ = std::move(onStop);
    onContinue_ = std::move(onContinue);
  }

 protected:
  void TakeSignals();
  // What a wait returns without reading: an end that came, or a key already decoded.
  std::optional<KeyEvent> Ready();

  // An end stays: every later wait returns it at once.
  std::optional<KeyEvent> end_;
  std::deque<Key> keys_;

 private:
  std::function<void()> onResize_;
  std::function<void()> onStop_;
  std::function<void()> onContinue_;
};

// Keys from a terminal in raw mode, decoded from its byte sequences.
class TerminalKeys final : public SignalledKeys {
 public:
  TerminalKeys(int fd, std::shared_ptr<TtyModes> modes);

  KeyEvent WaitKey() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override;

 private:
  static constexpr std::chrono::milliseconds kSequenceGap{30};
  static constexpr std::size_t kLongestPending = 256;

  void ReadTerminal();
  // After the gap nothing more belongs to the sequence.
  void DecodeAfterGap();
  void Decode(bool timedOut);

  int fd_;
  std::shared_ptr<TtyModes> modes_;
  std::uint8_t erase_ = 127;
  std::string pending_;  // bytes of a sequence not yet complete
  std::chrono::steady_clock::time_point lastByte_{};
};

// Keys from a redirected standard input: one byte a key, no decoding.
class StreamKeys final : public SignalledKeys {
 public:
  KeyEvent WaitKey() override;
  bool KeyWaiting() override;
  // The stream's bytes are the script of the run, not type-ahead: only queued keys go.
  void DiscardTypeAhead() override { keys_.clear(); }

 private:
  std::optional<Key> ReadByte();

  bool endOfInput_ = false;
};

}  // namespace countylog
