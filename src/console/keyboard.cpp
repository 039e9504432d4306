#include "console/keyboard.h"

#include <csignal>

namespace countylog {

std::uint8_t AltLetterScan(char letter) {
  // Scan codes of the letter keys, row by row of a PC keyboard.
  static constexpr std::uint8_t kScans[26] = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
  };
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return kScans[letter - 'A'];
}

void ScriptedKeys::PushText(std::string_view text) {
  for (const char c : text) Push(Key::Char(static_cast<std::uint8_t>(c)));
}

KeyEvent ScriptedKeys::WaitKey() {
  if (events_.empty()) return KeyEvent{KeyEvent::Type::EndOfInput, Key{}, 0};
  const KeyEvent event = events_.front();
  events_.pop_front();
  return event;
}

std::optional<std::uint8_t> ReadKeyCharacter(const Key& key) {
  if (key.IsChar()) return key.code;
  const std::uint8_t s = key.code;
  const bool isAltLetter = (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50);
  const bool isFunctionKey = (s >= scan::kF1 && s <= scan::kF1 + 9) ||
                             (s >= scan::kShiftF1 && s <= scan::kAltF1 + 9) ||
                             (s >= scan::kF11 && s <= scan::kAltF12);
  const bool isAltDigitMinusEquals = s >= scan::kAlt1 && s <= scan::kAltEquals;
  bool known = isAltLetter || isFunctionKey || isAltDigitMinusEquals;
  switch (s) {
    case scan::kUp:
    case scan::kDown:
    case scan::kLeft:
    case scan::kRight:
    case scan::kHome:
    case scan::kEnd:
    case scan::kPgUp:
    case scan::kPgDn:
    case scan::kIns:
    case scan::kDel:
    case scan::kCtrlLeft:
    case scan::kCtrlRight:
    case scan::kCtrlHome:
    case scan::kCtrlEnd:
    case scan::kCtrlPgUp:
    case scan::kCtrlPgDn:
    case scan::kShiftTab:
    case scan::kCtrlPrtSc:
    case scan::kCtrl2:
    case scan::kCtrlBreak:
      known = true;
      break;
    default:
      break;
  }
  // Such a key gives code 0 once; which key it was is not passed on.
  if (known) return std::uint8_t{0};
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

Text Keyboard::ReadKey(std::source_location) {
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
