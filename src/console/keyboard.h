// Single keystrokes: where they come from and what ReadKey makes of them.
#pragma once

#include <functional>
#include <optional>

#include "console/keys.h"
#include "stop/stop.h"
#include "text.h"

namespace countylog {

// What a wait for a key can bring.
struct KeyEvent {
  enum class Type : std::uint8_t { Key, EndOfInput, Hangup, Terminate };
  Type type = Type::Key;
  Key key{};
  int signal = 0;  // for Hangup and Terminate: the signal number (0 when the terminal went away)
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until something happens.
  virtual KeyEvent WaitKey() = 0;
  // Without waiting: is a key (or an end) already there?
  virtual bool KeyWaiting() = 0;
  virtual void DiscardTypeAhead() = 0;
};

class Keyboard {
 public:
  // beforeWait runs whenever the program is about to block: the screen is shown then.
  Keyboard(KeySource& source, Stop& stop, std::function<void()> beforeWait = {})
      : source_(source), stop_(stop), beforeWait_(std::move(beforeWait)) {}

  // One character, no echo. Extended keys give code 0 once; keys without a character are
  // skipped. At the end of redirected input the run ends normally.
  Text ReadKey();

  // The raw next key for the line input; nullopt at the end of input.
  std::optional<Key> NextKey();
  bool KeyWaiting() { return source_.KeyWaiting(); }
  void DiscardTypeAhead() { source_.DiscardTypeAhead(); }

  KeySource& Source() { return source_; }

 private:
  KeyEvent Wait();

  KeySource& source_;
  Stop& stop_;
  std::function<void()> beforeWait_;
};

// The character ReadKey gives for an extended key, or nullopt when the key has none.
std::optional<std::uint8_t> ReadKeyCharacter(const Key& key);

}  // namespace countylog
