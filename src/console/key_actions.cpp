/*
 * Looks keys up in constant tables to decide what they mean. For the line editor the key's kind
 * picks the table: a character is matched exactly against the control codes and counts as typed
 * when none fits, while an extended key is matched against scan code ranges. The editor then asks
 * whether the resulting action ends insert mode. ReadKey's question, whether an extended key
 * yields code 0, goes to a separate table. No state is kept, so the calls can come in any order.
 */
#include "console/key_actions.h"

#include <algorithm>
#include <array>

namespace countylog {

namespace {

using A = EditAction;

struct ControlRow {
  std::uint8_t code;
  EditAction action;
};

// Control codes in the editor; every other character is typed.
constexpr ControlRow kControlActions[] = {
    {control::kNul, A::Nothing},
    {control::kCtrlB, A::WordLeft},
    {control::kCtrlC, A::Break},
    {control::kCtrlE, A::EraseToEnd},
    {control::kCtrlF, A::WordRight},
    {control::kBell, A::Bell},
    {control::kBackspace, A::Backspace},
    {control::kTab, A::Tab},
    {control::kLineFeed, A::LineFeed},
    {control::kCtrlK, A::Home},
    {control::kCtrlL, A::Bell},
    {control::kEnter, A::Enter},
    {control::kCtrlN, A::End},
    {control::kCtrlR, A::ToggleInsert},
    {control::kCtrlT, A::ToggleKeyLine},
    {control::kCtrlU, A::EraseLine},
    {control::kEscape, A::EraseLine},
    {control::kCtrlBackslash, A::Right},
    {control::kCtrlRightBracket, A::Left},
    {control::kCtrlCaret, A::Bell},
    {control::kCtrlUnderscore, A::Bell},
};

// Both ends count, so a row for one key repeats its scan code. No two rows of the table overlap as
// it stands; a new one that did would win only by standing first.
struct ScanRange {
  std::uint8_t first;
  std::uint8_t last;
  EditAction action;
};

// Extended keys in the editor, first match wins; a key in no row does nothing.
constexpr ScanRange kExtendedActions[] = {
    {scan::kLeft, scan::kLeft, A::Left},
    {scan::kRight, scan::kRight, A::Right},
    {scan::kHome, scan::kHome, A::Home},
    {scan::kEnd, scan::kEnd, A::End},
    {scan::kCtrlLeft, scan::kCtrlLeft, A::WordLeft},
    {scan::kCtrlRight, scan::kCtrlRight, A::WordRight},
    {scan::kCtrlEnd, scan::kCtrlEnd, A::EraseToEnd},
    {scan::kIns, scan::kIns, A::ToggleInsert},
    {scan::kDel, scan::kDel, A::Delete},
    {scan::kCtrlBreak, scan::kCtrlBreak, A::Break},
    // F1..F10, F11 and F12 alone do nothing; with Shift, Ctrl or Alt they ring the bell.
    {scan::kShiftF1, scan::kAltF10, A::Bell},
    {scan::kShiftF11, scan::kAltF12, A::Bell},
    {scan::kAlt1, scan::kAltEquals, A::Bell},
    {scan::kAltQ, scan::kAltP, A::Bell},
    {scan::kAltA, scan::kAltL, A::Bell},
    {scan::kAltZ, scan::kAltM, A::Bell},
    {scan::kUp, scan::kUp, A::Bell},
    {scan::kDown, scan::kDown, A::Bell},
    {scan::kPgUp, scan::kPgUp, A::Bell},
    {scan::kPgDn, scan::kPgDn, A::Bell},
    {scan::kCtrlHome, scan::kCtrlHome, A::Bell},
    {scan::kCtrlPgUp, scan::kCtrlPgUp, A::Bell},
    {scan::kCtrlPgDn, scan::kCtrlPgDn, A::Bell},
    {scan::kShiftTab, scan::kShiftTab, A::Bell},
    {scan::kCtrl2, scan::kCtrl2, A::Bell},
    {scan::kCtrlPrtSc, scan::kCtrlPrtSc, A::Bell},
};

// Holds no action, since only membership matters. The rows cover the keys of the editor's table
// plus F1..F10, F11 and F12 alone, which give a code though the editor ignores them. A new
// extended key may need a row in both tables.
struct KnownRange {
  std::uint8_t first;
  std::uint8_t last;
};

// The extended keys ReadKey gives as code 0.
constexpr KnownRange kReadKeyCodes[] = {
    {scan::kAltQ, scan::kAltP},      {scan::kAltA, scan::kAltL},
    {scan::kAltZ, scan::kAltM},      {scan::kF1, scan::kF10},
    {scan::kShiftF1, scan::kAltF10}, {scan::kF11, scan::kAltF12},
    {scan::kAlt1, scan::kAltEquals}, {scan::kUp, scan::kUp},
    {scan::kDown, scan::kDown},      {scan::kLeft, scan::kLeft},
    {scan::kRight, scan::kRight},    {scan::kHome, scan::kHome},
    {scan::kEnd, scan::kEnd},        {scan::kPgUp, scan::kPgUp},
    {scan::kPgDn, scan::kPgDn},      {scan::kIns, scan::kIns},
    {scan::kDel, scan::kDel},        {scan::kCtrlLeft, scan::kCtrlLeft},
    {scan::kCtrlRight, scan::kCtrlRight}, {scan::kCtrlHome, scan::kCtrlHome},
    {scan::kCtrlEnd, scan::kCtrlEnd},     {scan::kCtrlPgUp, scan::kCtrlPgUp},
    {scan::kCtrlPgDn, scan::kCtrlPgDn},   {scan::kShiftTab, scan::kShiftTab},
    {scan::kCtrlPrtSc, scan::kCtrlPrtSc}, {scan::kCtrl2, scan::kCtrl2},
    {scan::kCtrlBreak, scan::kCtrlBreak},
};

// LineFeed is listed though the editor's Act does nothing for it, so leaving insert mode is its
// own effect. Backspace, Delete and Tab are absent and keep the mode on.
constexpr EditAction kEndsInsertMode[] = {
    A::Enter, A::Left,     A::Right,     A::Home,       A::End,
    A::WordLeft, A::WordRight, A::EraseToEnd, A::EraseLine, A::LineFeed,
};

// Scan codes of the letter keys, A to Z, row by row of a PC keyboard.
constexpr std::uint8_t kLetterScans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

}  // namespace

// 0 can stand for no letter because no entry of kLetterScans is 0. For 'q' the letter becomes 'Q',
// the index is 16 and the result is 16, equal to scan::kAltQ.
std::uint8_t AltLetterScan(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return kLetterScans[letter - 'A'];
}

EditAction EditActionOf(const Key& key) {
  // The kind is tested before the code because the numbers overlap: 3 as a character is Ctrl-C and
  // gives Break, while 3 as a scan code is Ctrl-2 and gives Bell.
  if (key.IsChar()) {
    for (const ControlRow& row : kControlActions) {
      if (row.code == key.code) return row.action;
    }
    return A::Type;
  }
  for (const ScanRange& row : kExtendedActions) {
    if (key.code >= row.first && key.code <= row.last) return row.action;
  }
  return A::Nothing;
}

bool EndsInsertMode(EditAction action) {
  return std::find(std::begin(kEndsInsertMode), std::end(kEndsInsertMode), action) !=
         std::end(kEndsInsertMode);
}

bool ReadKeyGivesCode(std::uint8_t scanCode) {
  return std::any_of(std::begin(kReadKeyCodes), std::end(kReadKeyCodes), [&](const KnownRange& r) {
    return scanCode >= r.first && scanCode <= r.last;
  });
}

}  // namespace countylog
