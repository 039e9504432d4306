#include "console/keyboard.h"

#include <csignal>

#include "console/key_actions.h"

namespace countylog {

std::optional<std::uint8_t> ReadKeyCharacter(const Key& key) {
  if (key.IsChar()) return key.code;
  // Such a key gives code 0 once; which key it was is not passed on.
  if (ReadKeyGivesCode(key.code)) return std::uint8_t{0};
  return std::nullopt;
}

KeyEvent Keyboard::Wait() {
  if (beforeWait_) beforeWait_();
  KeyEvent event = source_.WaitKey();
  if (event.type == KeyEvent::Type::Hangup || event.type == KeyEvent::Type::Terminate) {
    // Signal 0: the terminal went away, which ends the run as a hangup does.
    const int signal = event.signal == 0 ? SIGHUP : event.signal;
    stop_.EndBySignal(128 + signal);
  }
  return event;
}

Text Keyboard::ReadKey() {
  for (;;) {
    const KeyEvent event = Wait();
    if (event.type == KeyEvent::Type::EndOfInput) stop_.EndRun();
    if (const std::optional<std::uint8_t> code = ReadKeyCharacter(event.key)) {
      return Text(1, static_cast<char>(*code));
    }
  }
}

std::optional<Key> Keyboard::NextKey() {
  const KeyEvent event = Wait();
  if (event.type == KeyEvent::Type::EndOfInput) return std::nullopt;
  return event.key;
}

}  // namespace countylog
