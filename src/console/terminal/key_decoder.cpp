#include "console/terminal/key_decoder.h"

#include <optional>

#include "console/key_actions.h"
#include "console/terminal/cp437.h"

namespace countylog {
namespace {

constexpr unsigned char kEsc = control::kEscape;

// The keys that terminal sequences name, before their modifiers are applied.
enum class Named : std::uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  ShiftTab, Begin,
};

// Modifier bits as xterm numbers them (its parameter minus one); Meta counts as Alt.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// What a sequence means: a named key with modifiers, a character (the keypad's), or nothing.
struct Meaning {
  enum class Type : std::uint8_t { None, Named, Char } type = Type::None;
  Named named = Named::Up;
  int modifiers = 0;
  std::uint8_t character = 0;

  static Meaning Of(Named key, int modifiers) { return Meaning{Type::Named, key, modifiers, 0}; }
  static Meaning Char(std::uint8_t c) { return Meaning{Type::Char, Named::Up, 0, c}; }
};

struct Scans {
  std::uint8_t plain, ctrl, alt;
};

std::optional<Key> ToKey(const Meaning& meaning) {
  if (meaning.type == Meaning::Type::None) return std::nullopt;
  const bool alt = (meaning.modifiers & (kAlt | kMeta)) != 0;
  const bool ctrl = (meaning.modifiers & kCtrl) != 0;
  const bool shift = (meaning.modifiers & kShift) != 0;
  if (meaning.type == Meaning::Type::Char) {
    if (alt || ctrl) return Key::Extended(scan::kAltOther);
    return Key::Char(meaning.character);
  }
  const auto pick = [&](Scans s) { return Key::Extended(alt ? s.alt : ctrl ? s.ctrl : s.plain); };
  // The PC has one code for a grey key with or without Shift.
  switch (meaning.named) {
    case Named::Up: return pick({scan::kUp, scan::kCtrlUp, scan::kAltUp});
    case Named::Down: return pick({scan::kDown, scan::kCtrlDown, scan::kAltDown});
    case Named::Left: return pick({scan::kLeft, scan::kCtrlLeft, scan::kAltLeft});
    case Named::Right: return pick({scan::kRight, scan::kCtrlRight, scan::kAltRight});
    case Named::Home: return pick({scan::kHome, scan::kCtrlHome, scan::kAltHome});
    case Named::End: return pick({scan::kEnd, scan::kCtrlEnd, scan::kAltEnd});
    case Named::PgUp: return pick({scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp});
    case Named::PgDn: return pick({scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn});
    case Named::Ins: return pick({scan::kIns, scan::kCtrlIns, scan::kAltIns});
    case Named::Del: return pick({scan::kDel, scan::kCtrlDel, scan::kAltDel});
    case Named::F11:
      return Key::Extended(alt ? scan::kAltF11 : ctrl ? scan::kCtrlF11 : shift ? scan::kShiftF11 : scan::kF11);
    case Named::F12:
      return Key::Extended(alt ? scan::kAltF12 : ctrl ? scan::kCtrlF12 : shift ? scan::kShiftF12 : scan::kF12);
    case Named::ShiftTab:
      // Ctrl or Alt with Shift-Tab has no code the programs know.
      if (alt || ctrl) return std::nullopt;
      return Key::Extended(scan::kShiftTab);
    case Named::Begin:
      return std::nullopt;  // the keypad's 5 without Num Lock gives nothing on the PC
    default: {
      const int n = static_cast<int>(meaning.named) - static_cast<int>(Named::F1);  // F1..F10
      const std::uint8_t base = alt ? scan::kAltF1 : ctrl ? scan::kCtrlF1 : shift ? scan::kShiftF1 : scan::kF1;
      return Key::Extended(static_cast<std::uint8_t>(base + n));
    }
  }
}

// One step of decoding: `length` bytes were used and mean `key` (or nothing).
struct Step {
  bool needMore = false;  // the bytes end inside something that more bytes would finish
  std::size_t length = 0;
  std::optional<Key> key{};
  bool sequence = false;  // a CSI or SS3 sequence (and not a bare Alt-[ or Alt-O)
  Meaning meaning{};      // of that sequence
};

Step NeedMore() { return Step{.needMore = true}; }
Step Done(std::size_t length, std::optional<Key> key = std::nullopt) {
  return Step{.length = length, .key = key};
}
Step Sequence(std::size_t length, Meaning meaning) {
  return Step{.length = length, .key = ToKey(meaning), .sequence = true, .meaning = meaning};
}

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }

// Parameters "1;5" as numbers; -1 for an empty one. False when they are not plain numbers.
// A sub-parameter (after ':') is ignored.
bool ParseParameters(std::string_view text, int (&values)[4], int& count) {
  count = 0;
  if (text.empty()) return true;
  int value = -1;
  bool sub = false;
  for (const char ch : text) {
    if (ch == ';') {
      if (count == 4) return false;
      values[count++] = value;
      value = -1;
      sub = false;
    } else if (ch == ':') {
      sub = true;
    } else if (ch >= '0' && ch <= '9') {
      if (sub) continue;
      value = value < 0 ? 0 : value;
      if (value < 100000) value = value * 10 + (ch - '0');
    } else {
      return false;
    }
  }
  if (count == 4) return false;
  values[count++] = value;
  return true;
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...) as bits; -1 when it is no modifier.
int Modifiers(int parameter) {
  if (parameter <= 1) return 0;
  if (parameter > 16) return -1;
  return parameter - 1;
}

std::optional<Named> LetterKey(unsigned char final) {
  switch (final) {
    case 'A': return Named::Up;
    case 'B': return Named::Down;
    case 'C': return Named::Right;
    case 'D': return Named::Left;
    case 'H': return Named::Home;
    case 'F': return Named::End;
    case 'E': return Named::Begin;
    case 'P': return Named::F1;
    case 'Q': return Named::F2;
    case 'R': return Named::F3;
    case 'S': return Named::F4;
    default: return std::nullopt;
  }
}

// The number of a "CSI n ~" key; rxvt's shifted function keys come as F3..F10 shifted.
std::optional<Meaning> TildeKey(int number) {
  switch (number) {
    case 1: case 7: return Meaning::Of(Named::Home, 0);
    case 2: return Meaning::Of(Named::Ins, 0);
    case 3: return Meaning::Of(Named::Del, 0);
    case 4: case 8: return Meaning::Of(Named::End, 0);
    case 5: return Meaning::Of(Named::PgUp, 0);
    case 6: return Meaning::Of(Named::PgDn, 0);
    case 11: return Meaning::Of(Named::F1, 0);
    case 12: return Meaning::Of(Named::F2, 0);
    case 13: return Meaning::Of(Named::F3, 0);
    case 14: return Meaning::Of(Named::F4, 0);
    case 15: return Meaning::Of(Named::F5, 0);
    case 17: return Meaning::Of(Named::F6, 0);
    case 18: return Meaning::Of(Named::F7, 0);
    case 19: return Meaning::Of(Named::F8, 0);
    case 20: return Meaning::Of(Named::F9, 0);
    case 21: return Meaning::Of(Named::F10, 0);
    case 23: return Meaning::Of(Named::F11, 0);
    case 24: return Meaning::Of(Named::F12, 0);
    case 25: return Meaning::Of(Named::F3, kShift);
    case 26: return Meaning::Of(Named::F4, kShift);
    case 28: return Meaning::Of(Named::F5, kShift);
    case 29: return Meaning::Of(Named::F6, kShift);
    case 31: return Meaning::Of(Named::F7, kShift);
    case 32: return Meaning::Of(Named::F8, kShift);
    case 33: return Meaning::Of(Named::F9, kShift);
    case 34: return Meaning::Of(Named::F10, kShift);
    default: return std::nullopt;
  }
}

// The modifiers of "CSI 1;m X" (and the older "CSI m X"): -1 when the parameters are not that.
int LetterModifiers(const int (&p)[4], int count) {
  if (count == 0) return 0;
  if (count == 1) return Modifiers(p[0]);
  if (count == 2 && p[0] <= 1) return Modifiers(p[1]);
  return -1;
}

// `t` starts with ESC [.
Step ParseCsi(std::string_view t, bool timedOut) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  if (t.size() == 2) return timedOut ? Done(2, Key::Extended(scan::kAltOther)) : NeedMore();
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (at(2) == '[') {
    if (t.size() == 3) return timedOut ? Done(3) : NeedMore();
    const unsigned char f = at(3);
    if (f >= 'A' && f <= 'E') return Sequence(4, Meaning::Of(static_cast<Named>(static_cast<int>(Named::F1) + (f - 'A')), 0));
    return Done(IsFinal(f) || IsIntermediate(f) || IsParameter(f) ? 4 : 3);
  }
  // A mouse report of the old kind: ESC [ M and three bytes.
  if (at(2) == 'M') {
    if (t.size() < 6) return timedOut ? Done(t.size()) : NeedMore();
    return Sequence(6, Meaning{});
  }
  std::size_t i = 2;
  bool leader = false;
  if (at(i) >= 0x3C && at(i) <= 0x3F) {  // < = > ?: the terminal's reports, not keys
    leader = true;
    ++i;
  }
  const std::size_t parametersStart = i;
  while (i < t.size() && IsParameter(at(i))) ++i;
  const std::string_view parameters = t.substr(parametersStart, i - parametersStart);
  bool intermediates = false;
  unsigned char final = 0;
  while (i < t.size()) {
    const unsigned char b = at(i);
    if (b == '$' && !leader && !intermediates) {  // rxvt's Shift forms end in '$'
      final = b;
      break;
    }
    if (!IsIntermediate(b)) break;
    intermediates = true;
    ++i;
  }
  if (final == 0) {
    if (i == t.size()) return timedOut ? Done(t.size()) : NeedMore();
    if (!IsFinal(at(i))) {
      // Cut by a byte that belongs to no sequence: the bytes before it go, it is read afresh.
      return i == 2 ? Done(2, Key::Extended(scan::kAltOther)) : Done(i);
    }
    final = at(i);
  }
  const std::size_t length = i + 1;
  int p[4] = {-1, -1, -1, -1};
  int count = 0;
  if (leader || intermediates || !ParseParameters(parameters, p, count)) return Sequence(length, Meaning{});

  if (const std::optional<Named> key = LetterKey(final)) {
    const int modifiers = LetterModifiers(p, count);
    if (modifiers < 0) return Sequence(length, Meaning{});
    return Sequence(length, Meaning::Of(*key, modifiers));
  }
  switch (final) {
    case 'Z': {
      const int modifiers = LetterModifiers(p, count);
      if (modifiers < 0) return Sequence(length, Meaning{});
      return Sequence(length, Meaning::Of(Named::ShiftTab, modifiers));
    }
    case 'a': case 'b': case 'c': case 'd': {  // rxvt's Shift with an arrow
      if (count > 0) return Sequence(length, Meaning{});
      const Named arrows[] = {Named::Up, Named::Down, Named::Right, Named::Left};
      return Sequence(length, Meaning::Of(arrows[final - 'a'], kShift));
    }
    case '~': case '^': case '$': case '@': {
      if (count < 1 || count > 2) return Sequence(length, Meaning{});
      std::optional<Meaning> meaning = TildeKey(p[0]);
      if (!meaning) return Sequence(length, Meaning{});  // paste brackets, modifyOtherKeys, ...
      if (count == 2) {
        const int modifiers = Modifiers(p[1]);
        if (modifiers < 0) return Sequence(length, Meaning{});
        meaning->modifiers |= modifiers;
      }
      // rxvt: '^' Ctrl, '$' Shift, '@' Ctrl and Shift.
      if (final == '^') meaning->modifiers |= kCtrl;
      if (final == '$') meaning->modifiers |= kShift;
      if (final == '@') meaning->modifiers |= kCtrl | kShift;
      return Sequence(length, *meaning);
    }
    default:
      return Sequence(length, Meaning{});  // focus reports and everything else
  }
}

// `t` starts with ESC O.
Step ParseSs3(std::string_view t, bool timedOut) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const Key altO = Key::Extended(AltLetterScan('O'));
  if (t.size() == 2) return timedOut ? Done(2, altO) : NeedMore();
  std::size_t i = 2;
  while (i < t.size() && IsParameter(at(i))) ++i;
  if (i == t.size()) return timedOut ? Done(t.size()) : NeedMore();
  if (!IsFinal(at(i))) return i == 2 ? Done(2, altO) : Done(i);
  const unsigned char final = at(i);
  const std::size_t length = i + 1;
  int p[4] = {-1, -1, -1, -1};
  int count = 0;
  if (!ParseParameters(t.substr(2, i - 2), p, count)) return Sequence(length, Meaning{});
  const int modifiers = LetterModifiers(p, count);
  if (modifiers < 0) return Sequence(length, Meaning{});
  if (const std::optional<Named> key = LetterKey(final)) return Sequence(length, Meaning::Of(*key, modifiers));
  if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl with an arrow
    const Named arrows[] = {Named::Up, Named::Down, Named::Right, Named::Left};
    return Sequence(length, Meaning::Of(arrows[final - 'a'], modifiers | kCtrl));
  }
  // The keypad in application mode types its characters.
  if (modifiers == 0) {
    if (final == 'M') return Sequence(length, Meaning::Char(13));
    if (final == 'X') return Sequence(length, Meaning::Char('='));
    if (final >= 'j' && final <= 'y') {
      static constexpr char kKeypad[] = "*+,-./0123456789";
      return Sequence(length, Meaning::Char(static_cast<std::uint8_t>(kKeypad[final - 'j'])));
    }
  }
  return Sequence(length, Meaning{});
}

// A UTF-8 character at the start of `t` (its first byte is 0x80 or more).
Step ParseUtf8(std::string_view t, bool timedOut) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char lead = at(0);
  std::size_t length;
  char32_t ch;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, ch = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, ch = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, ch = lead & 0x07, least = 0x10000;
  } else {
    return Done(1);  // not the start of a character
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == t.size()) return timedOut ? Done(k) : NeedMore();
    if ((at(k) & 0xC0) != 0x80) return Done(k);  // cut short: the next byte is read afresh
    ch = (ch << 6) | (at(k) & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return Done(length);
  const std::optional<std::uint8_t> code = UnicodeToCp437(ch);
  if (!code) return Done(length);
  return Done(length, Key::Char(*code));
}

std::optional<Key> AltWith(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return Key::Extended(AltLetterScan(static_cast<char>(c)));
  if (c >= '1' && c <= '9') return Key::Extended(static_cast<std::uint8_t>(scan::kAlt1 + (c - '1')));
  if (c == '0') return Key::Extended(static_cast<std::uint8_t>(scan::kAlt1 + 9));
  if (c == '-') return Key::Extended(scan::kAltMinus);
  if (c == '=') return Key::Extended(scan::kAltEquals);
  return Key::Extended(scan::kAltOther);
}

// `t` starts with ESC.
Step ParseEscape(std::string_view t, bool timedOut) {
  if (t.size() == 1) return timedOut ? Done(1, Key::Char(27)) : NeedMore();
  const unsigned char c = static_cast<unsigned char>(t[1]);
  if (c == '[') return ParseCsi(t, timedOut);
  if (c == 'O') return ParseSs3(t, timedOut);
  if (c == kEsc) {
    // ESC before a whole key sequence is Alt with that key (rxvt's Meta); otherwise the first
    // ESC is the Esc key and the second starts afresh.
    if (t.size() == 2) return timedOut ? Done(1, Key::Char(27)) : NeedMore();
    const unsigned char introducer = static_cast<unsigned char>(t[2]);
    if (introducer != '[' && introducer != 'O') return Done(1, Key::Char(27));
    const Step inner = introducer == '[' ? ParseCsi(t.substr(1), timedOut) : ParseSs3(t.substr(1), timedOut);
    if (inner.needMore) return inner;
    if (!inner.sequence) return Done(1, Key::Char(27));
    Meaning meaning = inner.meaning;
    meaning.modifiers |= kAlt;
    return Sequence(inner.length + 1, meaning);
  }
  if (c >= 0x80) {
    const Step character = ParseUtf8(t.substr(1), timedOut);
    if (character.needMore) return character;
    return Done(1 + character.length, Key::Extended(scan::kAltOther));
  }
  return Done(2, AltWith(c));
}

Step ParseOne(std::string_view t, bool timedOut, std::uint8_t erase) {
  const unsigned char b = static_cast<unsigned char>(t[0]);
  if (b == kEsc) return ParseEscape(t, timedOut);
  if (b >= 0x80) return ParseUtf8(t, timedOut);
  if (b == 0) return Done(1, Key::Extended(scan::kCtrl2));
  // The erase byte is Backspace, unless it is one no key can mean (disabled, or ESC).
  if (b == 8 || (b == erase && erase != kEsc)) return Done(1, Key::Char(8));
  return Done(1, Key::Char(b));
}

}  // namespace

DecodeResult DecodeKeys(std::string_view bytes, bool timedOut, std::uint8_t erase) {
  DecodeResult result;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step step = ParseOne(bytes.substr(i), timedOut, erase);
    if (step.needMore) break;
    if (step.key) result.keys.push_back(*step.key);
    i += step.length;
  }
  result.consumed = i;
  return result;
}

}  // namespace countylog
