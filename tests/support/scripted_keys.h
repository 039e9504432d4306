// Keys from a list, for tests; the end of the list is the end of input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "console/keyboard.h"

namespace countylog {

class ScriptedKeys final : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::deque<KeyEvent> events) : events_(std::move(events)) {}
  void Push(Key key) { events_.push_back(KeyEvent{KeyEvent::Type::Key, key, 0}); }
  // One Char key a byte.
  void PushText(std::string_view text) {
    for (const char c : text) Push(Key::Char(static_cast<std::uint8_t>(c)));
  }
  void PushEvent(KeyEvent event) { events_.push_back(event); }
  KeyEvent WaitKey() override {
    if (events_.empty()) return KeyEvent{KeyEvent::Type::EndOfInput, Key{}, 0};
    const KeyEvent event = events_.front();
    events_.pop_front();
    return event;
  }
  bool KeyWaiting() override { return !events_.empty(); }
  void DiscardTypeAhead() override {
    discarded_ += events_.size();
    events_.clear();
  }
  std::size_t Remaining() const { return events_.size(); }
  std::size_t Discarded() const { return discarded_; }

 private:
  std::deque<KeyEvent> events_;
  std::size_t discarded_ = 0;
};

}  // namespace countylog
