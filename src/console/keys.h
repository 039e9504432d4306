// A PC keystroke: a character code 1..255, or an extended key named by its scan code.
#pragma once

#include <cstdint>

namespace countylog {

// PC extended scan codes (the second byte after a 0 from the BIOS).
namespace scan {
inline constexpr std::uint8_t kCtrl2 = 3;
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kShiftF1 = 84;  // ..93
inline constexpr std::uint8_t kCtrlF1 = 94;   // ..103
inline constexpr std::uint8_t kAltF1 = 104;   // ..113
inline constexpr std::uint8_t kAltF10 = 113;
inline constexpr std::uint8_t kCtrlPrtSc = 114;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPgDn = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kAlt1 = 120;  // Alt-1..Alt-9, Alt-0 are 120..129
inline constexpr std::uint8_t kAltMinus = 130;
inline constexpr std::uint8_t kAltEquals = 131;
inline constexpr std::uint8_t kCtrlPgUp = 132;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kShiftF11 = 135;
inline constexpr std::uint8_t kShiftF12 = 136;
inline constexpr std::uint8_t kCtrlF11 = 137;
inline constexpr std::uint8_t kCtrlF12 = 138;
inline constexpr std::uint8_t kAltF11 = 139;
inline constexpr std::uint8_t kAltF12 = 140;
inline constexpr std::uint8_t kCtrlUp = 141;
inline constexpr std::uint8_t kCtrlDown = 145;
inline constexpr std::uint8_t kCtrlIns = 146;
inline constexpr std::uint8_t kCtrlDel = 147;
inline constexpr std::uint8_t kAltHome = 151;
inline constexpr std::uint8_t kAltUp = 152;
inline constexpr std::uint8_t kAltPgUp = 153;
inline constexpr std::uint8_t kAltLeft = 155;
inline constexpr std::uint8_t kAltRight = 157;
inline constexpr std::uint8_t kAltEnd = 159;
inline constexpr std::uint8_t kAltDown = 160;
inline constexpr std::uint8_t kAltPgDn = 161;
inline constexpr std::uint8_t kAltIns = 162;
inline constexpr std::uint8_t kAltDel = 163;
// Alt with a letter: the letter's scan code, in three rows of the keyboard.
inline constexpr std::uint8_t kAltQ = 16;  // Q W E R T Y U I O P
inline constexpr std::uint8_t kAltP = 25;
inline constexpr std::uint8_t kAltA = 30;  // A S D F G H J K L
inline constexpr std::uint8_t kAltL = 38;
inline constexpr std::uint8_t kAltZ = 44;  // Z X C V B N M
inline constexpr std::uint8_t kAltM = 50;
// Alt with punctuation and the like: no character, and not a key the programs know.
inline constexpr std::uint8_t kAltOther = 0xFE;
// Ctrl-Break (SIGINT on a terminal).
inline constexpr std::uint8_t kCtrlBreak = 0xFF;

constexpr bool IsAltLetter(std::uint8_t s) {
  return (s >= kAltQ && s <= kAltP) || (s >= kAltA && s <= kAltL) || (s >= kAltZ && s <= kAltM);
}
}  // namespace scan

// The control codes a key can give (Ctrl with a letter, and the few with keys of their own).
namespace control {
inline constexpr std::uint8_t kNul = 0;
inline constexpr std::uint8_t kCtrlB = 2;
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kCtrlE = 5;
inline constexpr std::uint8_t kCtrlF = 6;
inline constexpr std::uint8_t kBell = 7;       // Ctrl-G
inline constexpr std::uint8_t kBackspace = 8;  // Ctrl-H
inline constexpr std::uint8_t kTab = 9;        // Ctrl-I
inline constexpr std::uint8_t kLineFeed = 10;  // Ctrl-J, Ctrl-Enter
inline constexpr std::uint8_t kCtrlK = 11;
inline constexpr std::uint8_t kCtrlL = 12;
inline constexpr std::uint8_t kEnter = 13;  // Ctrl-M
inline constexpr std::uint8_t kCtrlN = 14;
inline constexpr std::uint8_t kCtrlR = 18;
inline constexpr std::uint8_t kCtrlT = 20;
inline constexpr std::uint8_t kCtrlU = 21;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kCtrlBackslash = 28;
inline constexpr std::uint8_t kCtrlRightBracket = 29;
inline constexpr std::uint8_t kCtrlCaret = 30;
inline constexpr std::uint8_t kCtrlUnderscore = 31;
}  // namespace control

struct Key {
  enum class Kind : std::uint8_t { Char, Extended };
  Kind kind = Kind::Char;
  std::uint8_t code = 0;  // the character (Char) or the scan code (Extended)

  static constexpr Key Char(std::uint8_t c) { return Key{Kind::Char, c}; }
  static constexpr Key Extended(std::uint8_t s) { return Key{Kind::Extended, s}; }
  bool IsChar() const { return kind == Kind::Char; }
  bool IsExtended(std::uint8_t s) const { return kind == Kind::Extended && code == s; }
  bool operator==(const Key&) const = default;
};


}  // namespace countylog
