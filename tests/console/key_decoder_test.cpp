/*
 * Gives DecodeKeys the raw bytes that terminals send and compares the keys and the count of
 * consumed bytes with tables. Most tables pass through ExpectCases, which puts a plain character
 * behind the bytes to catch a decoder that stops short or eats too much. The second argument of
 * DecodeKeys tells whether the input has paused: while it is false, an unfinished sequence stays
 * unconsumed and the caller must pass those bytes again in front of the next ones. Later tests
 * force a decision with true, cut sequences in two and change the erase byte.
 */
#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace countylog {
namespace {

Key C(std::uint8_t code) { return Key::Char(code); }
Key E(std::uint8_t code) { return Key::Extended(code); }
// n counts from 1 to 10, as the codes of F1 to F10 follow one another: F(10) is kF1 + 9. F11 and
// F12 have constants of their own.
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(scan::kF1 + n - 1); }
constexpr std::uint8_t ShiftF(int n) { return static_cast<std::uint8_t>(scan::kShiftF1 + n - 1); }
constexpr std::uint8_t CtrlF(int n) { return static_cast<std::uint8_t>(scan::kCtrlF1 + n - 1); }
constexpr std::uint8_t AltF(int n) { return static_cast<std::uint8_t>(scan::kAltF1 + n - 1); }

// Writes the kind beside the code, because one number can be two keys: 30 as a character is a
// control code, as an extended key it is Alt-A.
std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    text += key.IsChar() ? " char " : " ext ";
    text += std::to_string(key.code);
  }
  return text.empty() ? " (none)" : text;
}

struct Case {
  // A view made from a plain literal ends at the first NUL, so the case with byte 0 gives its
  // length explicitly.
  std::string_view bytes;
  std::vector<Key> keys;  // what the bytes are; an empty list: dropped
};

// Each case is decoded with a typed 'x' after it, which must come out alone: the sequence is
// consumed whole, no more and no less.
void ExpectCases(const std::vector<Case>& cases, const char* family) {
  for (const Case& c : cases) {
    const std::string input = std::string(c.bytes) + "x";
    // No gap is reported, so the decoder must find the end of the sequence from the bytes alone.
    const DecodeResult result = DecodeKeys(input, false);
    std::vector<Key> wanted = c.keys;
    wanted.push_back(C('x'));
    EXPECT_EQ(Describe(result.keys), Describe(wanted)) << family << ": " << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(result.consumed, input.size()) << family << ": " << ::testing::PrintToString(std::string(c.bytes));
  }
}

// The modifier parameter is 1 plus a mask of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 6 is Ctrl-Shift
// and gives the Ctrl key, and 7 is Ctrl-Alt and gives the Alt key. Shift with a cursor key falls
// back to the plain key. In the four keypad cases with a character, that character is the final
// byte less 0x40: 'p' is 0x70 and gives 0x30, the digit 0.
TEST(KeyDecoder, XtermAndVte) {
  ExpectCases({
      {"\x1b[A", {E(scan::kUp)}},           {"\x1b[B", {E(scan::kDown)}},
      {"\x1b[C", {E(scan::kRight)}},        {"\x1b[D", {E(scan::kLeft)}},
      {"\x1b[H", {E(scan::kHome)}},         {"\x1b[F", {E(scan::kEnd)}},
      {"\x1bOA", {E(scan::kUp)}},           {"\x1bOH", {E(scan::kHome)}},  // application cursor keys
      {"\x1bOF", {E(scan::kEnd)}},          {"\x1b[2~", {E(scan::kIns)}},
      {"\x1b[3~", {E(scan::kDel)}},         {"\x1b[5~", {E(scan::kPgUp)}},
      {"\x1b[6~", {E(scan::kPgDn)}},        {"\x1bOP", {E(F(1))}},
      {"\x1bOQ", {E(F(2))}},                {"\x1bOR", {E(F(3))}},
      {"\x1bOS", {E(F(4))}},                {"\x1b[15~", {E(F(5))}},
      {"\x1b[17~", {E(F(6))}},              {"\x1b[21~", {E(F(10))}},
      {"\x1b[23~", {E(scan::kF11)}},        {"\x1b[24~", {E(scan::kF12)}},
      {"\x1b[1;2P", {E(ShiftF(1))}},        {"\x1b[1;5Q", {E(CtrlF(2))}},
      {"\x1b[1;3R", {E(AltF(3))}},          {"\x1b[1;6S", {E(CtrlF(4))}},  // Ctrl wins over Shift
      {"\x1b[15;2~", {E(ShiftF(5))}},       {"\x1b[21;5~", {E(CtrlF(10))}},
      {"\x1b[20;3~", {E(AltF(9))}},         {"\x1b[23;2~", {E(scan::kShiftF11)}},
      {"\x1b[24;2~", {E(scan::kShiftF12)}}, {"\x1b[23;5~", {E(scan::kCtrlF11)}},
      {"\x1b[24;5~", {E(scan::kCtrlF12)}},  {"\x1b[23;3~", {E(scan::kAltF11)}},
      {"\x1b[24;7~", {E(scan::kAltF12)}},   {"\x1b[1;5D", {E(scan::kCtrlLeft)}},
      {"\x1b[1;5C", {E(scan::kCtrlRight)}}, {"\x1b[1;5H", {E(scan::kCtrlHome)}},
      {"\x1b[1;5F", {E(scan::kCtrlEnd)}},   {"\x1b[5;5~", {E(scan::kCtrlPgUp)}},
      {"\x1b[6;5~", {E(scan::kCtrlPgDn)}},  {"\x1b[1;5A", {E(scan::kCtrlUp)}},
      {"\x1b[1;5B", {E(scan::kCtrlDown)}},  {"\x1b[2;5~", {E(scan::kCtrlIns)}},
      {"\x1b[3;5~", {E(scan::kCtrlDel)}},   {"\x1b[1;3A", {E(scan::kAltUp)}},
      {"\x1b[1;3B", {E(scan::kAltDown)}},   {"\x1b[1;3D", {E(scan::kAltLeft)}},
      {"\x1b[1;3C", {E(scan::kAltRight)}},  {"\x1b[1;3H", {E(scan::kAltHome)}},
      {"\x1b[1;3F", {E(scan::kAltEnd)}},    {"\x1b[5;3~", {E(scan::kAltPgUp)}},
      {"\x1b[6;3~", {E(scan::kAltPgDn)}},   {"\x1b[2;3~", {E(scan::kAltIns)}},
      {"\x1b[3;3~", {E(scan::kAltDel)}},    {"\x1b[1;9A", {E(scan::kAltUp)}},  // Meta is Alt
      {"\x1b[1;2A", {E(scan::kUp)}},        {"\x1b[1;2H", {E(scan::kHome)}},  // Shift: the same key
      {"\x1b[3;2~", {E(scan::kDel)}},       {"\x1b[5D", {E(scan::kCtrlLeft)}},  // older xterm
      {"\x1bO5P", {E(CtrlF(1))}},           {"\x1bO2Q", {E(ShiftF(2))}},
      {"\x1b[Z", {E(scan::kShiftTab)}},     {"\x1b[1;2Z", {E(scan::kShiftTab)}},
      {"\x1b[E", {}},                       {"\x1b[1;5Z", {}},  // keypad 5; Ctrl-Shift-Tab
      {"\x1bOM", {C(13)}},                  {"\x1bOp", {C('0')}},  // keypad in application mode
      {"\x1bOy", {C('9')}},                 {"\x1bOk", {C('+')}},
  }, "xterm");
}

// The final byte carries the modifier: ^ is Ctrl, $ is Shift, and @ is both, which counts as Ctrl.
// Shift-F3 has its own number, 25 with a plain ~, and 25^ is Ctrl-F3. Lower-case letters give a
// plain arrow after ESC [ but a Ctrl arrow after ESC O, and a leading ESC turns even that into
// Alt. If the sequence behind the leading ESC is unknown, both are dropped and no Esc key is left
// over.
TEST(KeyDecoder, Rxvt) {
  ExpectCases({
      {"\x1b[7~", {E(scan::kHome)}},        {"\x1b[8~", {E(scan::kEnd)}},
      {"\x1b[11~", {E(F(1))}},              {"\x1b[14~", {E(F(4))}},
      {"\x1b[2^", {E(scan::kCtrlIns)}},     {"\x1b[3^", {E(scan::kCtrlDel)}},
      {"\x1b[5^", {E(scan::kCtrlPgUp)}},    {"\x1b[6^", {E(scan::kCtrlPgDn)}},
      {"\x1b[7^", {E(scan::kCtrlHome)}},    {"\x1b[8^", {E(scan::kCtrlEnd)}},
      {"\x1b[11^", {E(CtrlF(1))}},          {"\x1b[24^", {E(scan::kCtrlF12)}},
      {"\x1b[25~", {E(ShiftF(3))}},         {"\x1b[34~", {E(ShiftF(10))}},
      {"\x1b[23$", {E(scan::kShiftF11)}},   {"\x1b[24$", {E(scan::kShiftF12)}},
      {"\x1b[2$", {E(scan::kIns)}},         {"\x1b[7$", {E(scan::kHome)}},
      {"\x1b[7@", {E(scan::kCtrlHome)}},    {"\x1b[25^", {E(CtrlF(3))}},
      {"\x1b[a", {E(scan::kUp)}},           {"\x1b[b", {E(scan::kDown)}},
      {"\x1b[c", {E(scan::kRight)}},        {"\x1b[d", {E(scan::kLeft)}},
      {"\x1bOa", {E(scan::kCtrlUp)}},       {"\x1bOb", {E(scan::kCtrlDown)}},
      {"\x1bOc", {E(scan::kCtrlRight)}},    {"\x1bOd", {E(scan::kCtrlLeft)}},
      // Meta as an ESC before the key's own sequence.
      {"\x1b\x1b[A", {E(scan::kAltUp)}},    {"\x1b\x1b[7~", {E(scan::kAltHome)}},
      {"\x1b\x1b[11~", {E(AltF(1))}},       {"\x1b\x1bOd", {E(scan::kAltLeft)}},
      {"\x1b\x1b[99~", {}},
  }, "rxvt");
}

// F1 to F5 come as ESC [ [ and a letter, so the second [ must not end the sequence. The byte after
// it is consumed even when it names no key, as with Z.
TEST(KeyDecoder, TmuxScreenAndTheLinuxConsole) {
  ExpectCases({
      {"\x1b[1~", {E(scan::kHome)}},  {"\x1b[4~", {E(scan::kEnd)}},
      {"\x1b[[A", {E(F(1))}},         {"\x1b[[B", {E(F(2))}},
      {"\x1b[[E", {E(F(5))}},         {"\x1b[17~", {E(F(6))}},
      {"\x1b[G", {}},                 {"\x1b[[Z", {}},  // keypad 5; no such key
      {"\x1b[1;5~", {E(scan::kCtrlHome)}},  {"\x1b[4;5~", {E(scan::kCtrlEnd)}},
  }, "linux");
}

// After ESC a letter gives its keyboard scan code, a digit counts from kAlt1 with 0 last at kAlt1
// + 9, and a whole UTF-8 character gives one kAltOther, not one for each byte. Literals such as
// "\x1b" "a" are split because the hex escape would otherwise take the a as one more digit.
TEST(KeyDecoder, CharactersControlBytesAndAlt) {
  ExpectCases({
      {"a", {C('a')}},                {"Z", {C('Z')}},
      {" ", {C(' ')}},                {"~", {C('~')}},
      {"\r", {C(13)}},                {"\n", {C(10)}},
      {"\t", {C(9)}},                 {"\x7f", {C(8)}},  // the erase byte: Backspace
      {"\x08", {C(8)}},               {"\x03", {C(3)}},
      {"\x1c", {C(28)}},              {"\x1d", {C(29)}},
      {std::string_view("\0", 1), {E(scan::kCtrl2)}},
      {"\x1b" "a", {E(30)}},          {"\x1bQ", {E(16)}},
      {"\x1bM", {E(50)}},             {"\x1bO\r", {E(24), C(13)}},  // Alt-O, then Enter
      {"\x1b" "1", {E(scan::kAlt1)}}, {"\x1b" "9", {E(scan::kAlt1 + 8)}},
      {"\x1b" "0", {E(scan::kAlt1 + 9)}},
      {"\x1b-", {E(scan::kAltMinus)}}, {"\x1b=", {E(scan::kAltEquals)}},
      {"\x1b,", {E(scan::kAltOther)}}, {"\x1b ", {E(scan::kAltOther)}},
      {"\x1b\x7f", {E(scan::kAltOther)}}, {"\x1b\xc3\xa9", {E(scan::kAltOther)}},
      {"\x1b\x1b" "a", {C(27), E(30)}},  // Esc, then Alt-A
  }, "characters");
}

// Characters come out as their code page 437 numbers: c3 a9 is U+00E9 and becomes 130. Valid
// characters without a place there vanish, and malformed bytes do too. The byte that breaks off an
// unfinished character is not swallowed with it: after e2 96 the ESC still starts an arrow key.
TEST(KeyDecoder, Utf8) {
  ExpectCases({
      {"\xc3\xa9", {C(130)}},           // é
      {"\xc3\x87", {C(128)}},           // Ç
      {"\xc3\xb1", {C(164)}},           // ñ
      {"\xe2\x96\x91", {C(176)}},       // ░
      {"\xe2\x95\x94", {C(201)}},       // ╔
      {"\xe2\x96\xa0", {C(254)}},       // ■
      {"\xe2\x8c\x82", {C(127)}},       // ⌂
      {"\xe2\x98\xba", {C(1)}},         // ☺
      {"\xc2\xa0", {C(255)}},           // no-break space
      {"\xe2\x82\xac", {}},             // € has no glyph
      {"\xf0\x9f\x98\x80", {}},         // nor an emoji
      {"\xc2\x9b", {}},                 // a C1 control
      {"\xff", {}},                     // no character starts so
      {"\x80", {}},                     // a lone continuation byte
      {"\xc0\xaf", {}},                 // overlong
      {"\xed\xa0\x80", {}},             // a surrogate
      {"\xf4\x90\x80\x80", {}},         // past U+10FFFF
      {"\xc3(", {C('(')}},              // cut short: the next byte is read afresh
      {"\xe2\x96\x1b[A", {E(scan::kUp)}},
  }, "utf-8");
}

// An old mouse report is ESC [ M and three raw bytes, which must not be read as keys or UTF-8 even
// when they are 0xff. Parameters matter as well: 1;3R is Alt-F3 in the xterm table, while 12;40R
// is a cursor report. A number of 15 digits, too large for 32 bits, is consumed and dropped like
// the rest.
TEST(KeyDecoder, ReportsPasteMarkersAndUnknownSequencesAreDroppedWhole) {
  ExpectCases({
      {"\x1b[200~", {}},           {"\x1b[201~", {}},            // bracketed paste markers
      {"\x1b[I", {}},              {"\x1b[O", {}},               // focus
      {"\x1b[<0;10;5M", {}},       {"\x1b[<64;3;4m", {}},       // SGR mouse
      {"\x1b[M !!", {}},           {"\x1b[M\xff\xff\xff", {}},   // old mouse reports
      {"\x1b[?1;2c", {}},          {"\x1b[>41;330;0c", {}},      // device attributes
      {"\x1b[12;40R", {}},         {"\x1b[?1;2$y", {}},          // cursor report, mode report
      {"\x1b[27;5;9~", {}},        {"\x1b[97;5u", {}},           // other keyboard protocols
      {"\x1b[99~", {}},            {"\x1b[1;2;3A", {}},
      {"\x1b[1;99A", {}},          {"\x1b[1:2A", {E(scan::kUp)}},
      {"\x1b[ q", {}},             {"\x1bOz", {}},
      {"\x1b[123456789012345~", {}},
  }, "dropped");
  // What is pasted between the markers is typed.
  const DecodeResult paste = DecodeKeys("\x1b[200~ab\x1b[201~", false);
  EXPECT_EQ(Describe(paste.keys), Describe({C('a'), C('b')}));
}

// ESC is a key and also the first byte of longer sequences, so the bytes alone cannot tell which
// was meant. Without a gap the decoder takes the complete keys in front and leaves the rest; with
// a gap it settles for the shorter reading, so ESC [ becomes Alt-[.
TEST(KeyDecoder, EscAloneIsEscOnlyAfterTheGap) {
  struct Gap {
    std::string_view bytes;
    std::size_t consumedBefore;  // without the gap: only what is complete
    std::vector<Key> before;
    std::vector<Key> after;      // with the gap, every byte consumed
  };
  const Gap cases[] = {
      {"\x1b", 0, {}, {C(27)}},
      {"\x1b\x1b", 0, {}, {C(27), C(27)}},
      {"ab\x1b", 2, {C('a'), C('b')}, {C('a'), C('b'), C(27)}},
      {"\x1b[", 0, {}, {E(scan::kAltOther)}},  // Alt-[
      {"\x1bO", 0, {}, {E(24)}},               // Alt-O
      {"\x1b[1;5", 0, {}, {}},                 // cut: dropped
      {"x\x1b[1;", 1, {C('x')}, {C('x')}},
      {"\x1b\x1b[", 0, {}, {C(27), E(scan::kAltOther)}},
      {"\x1b[[", 0, {}, {}},
      {"\x1b[M!", 0, {}, {}},
      {"\xc3", 0, {}, {}},
      {"\x1b\xe2\x96", 0, {}, {E(scan::kAltOther)}},  // Alt with something
  };
  for (const Gap& g : cases) {
    const std::string bytes(g.bytes);
    const DecodeResult waiting = DecodeKeys(bytes, false);
    EXPECT_EQ(waiting.consumed, g.consumedBefore) << ::testing::PrintToString(bytes);
    EXPECT_EQ(Describe(waiting.keys), Describe(g.before)) << ::testing::PrintToString(bytes);
    // The whole input is decoded afresh, not the remainder of the first call, so the list after
    // repeats the keys of before.
    const DecodeResult gap = DecodeKeys(bytes, true);
    EXPECT_EQ(gap.consumed, bytes.size()) << ::testing::PrintToString(bytes);
    EXPECT_EQ(Describe(gap.keys), Describe(g.after)) << ::testing::PrintToString(bytes);
  }
}

// A sequence read in two parts decodes as it does in one.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
  const std::string_view sequences[] = {
      "\x1b[A", "\x1b[1;5D", "\x1b[24;2~", "\x1bOP", "\x1b[[C", "\x1b\x1b[A", "\x1b[7^",
      "\x1b[23$", "\x1b[<0;10;5M", "\x1b[M !!", "\x1b[200~", "\xe2\x96\x91", "\xc3\xa9", "\x1b" "a",
  };
  for (const std::string_view sequence : sequences) {
    // The q lets the cut also fall right behind the sequence: ESC [ A with q is four bytes, cut
    // after 1, 2 and 3.
    const std::string whole = std::string(sequence) + "q";
    const DecodeResult once = DecodeKeys(whole, false);
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      std::string pending = whole.substr(0, cut);
      DecodeResult first = DecodeKeys(pending, false);
      // Bytes that were not consumed go in front of the new ones. When the cut falls right after
      // ESC nothing was consumed, and the second call sees the full sequence.
      pending.erase(0, first.consumed);
      pending += whole.substr(cut);
      const DecodeResult second = DecodeKeys(pending, false);
      first.keys.insert(first.keys.end(), second.keys.begin(), second.keys.end());
      EXPECT_EQ(Describe(first.keys), Describe(once.keys))
          << ::testing::PrintToString(whole) << " cut at " << cut;
      EXPECT_EQ(second.consumed, pending.size());
    }
  }
}

TEST(KeyDecoder, TheErasingByteIsTheTerminals) {
  // A terminal that erases with ^H: DEL is then the character 127.
  EXPECT_EQ(Describe(DecodeKeys("\x7f\x08", false, 8).keys), Describe({C(127), C(8)}));
  // A disabled erase character (0) leaves byte 0 as Ctrl-2; ESC can never be Backspace.
  EXPECT_EQ(Describe(DecodeKeys(std::string_view("\0\x7f", 2), false, 0).keys), Describe({E(scan::kCtrl2), C(127)}));
  // Had ESC been taken as the erase byte here, the arrow would fall apart into Backspace, [ and A.
  EXPECT_EQ(Describe(DecodeKeys("\x1b[A", false, 27).keys), Describe({E(scan::kUp)}));
}

}  // namespace
}  // namespace countylog
