/*
 * Checks the step from a key to the character a program reads, and how a Keyboard behaves when
 * input or the run ends. Scripted keys and events are queued first, then ReadKey or NextKey takes
 * them one by one, calling the wait callback before each. ReadKey skips keys without a character
 * and ends the run itself when input is exhausted, while NextKey passes on raw keys and reports
 * the end to its caller. Ends of the run are caught by EndStatus, which yields the exit status,
 * and the recording console shows what the Stop did.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "console/key_actions.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "scripted_keys.h"
#include "recording_stop_console.h"
#include "stop/stop.h"

namespace countylog {
namespace {

using testing::EndStatus;
using testing::RecordingStopConsole;

TEST(ReadKeyCharacter, CharactersAndExtendedKeys) {
  struct Case {
    const char* name;
    Key key;
    // Zero and nullopt differ: with 0 the reader gets a NUL for an extended key, with nullopt the
    // key is skipped as if it had not been pressed.
    std::optional<std::uint8_t> character;
  } cases[] = {
      {"letter", Key::Char('a'), 'a'},
      {"Ctrl-C", Key::Char(3), 3},
      {"Enter", Key::Char(13), 13},
      {"Esc", Key::Char(27), 27},
      {"Alt-keypad 255", Key::Char(255), 255},
      {"Up", Key::Extended(scan::kUp), 0},
      {"Down", Key::Extended(scan::kDown), 0},
      {"Left", Key::Extended(scan::kLeft), 0},
      {"Right", Key::Extended(scan::kRight), 0},
      {"Home", Key::Extended(scan::kHome), 0},
      {"End", Key::Extended(scan::kEnd), 0},
      {"PgUp", Key::Extended(scan::kPgUp), 0},
      {"PgDn", Key::Extended(scan::kPgDn), 0},
      {"Ins", Key::Extended(scan::kIns), 0},
      {"Del", Key::Extended(scan::kDel), 0},
      {"F1", Key::Extended(scan::kF1), 0},
      {"F10", Key::Extended(scan::kF1 + 9), 0},
      {"Shift-F1", Key::Extended(scan::kShiftF1), 0},
      {"Ctrl-F10", Key::Extended(scan::kCtrlF1 + 9), 0},
      {"Alt-F10", Key::Extended(scan::kAltF1 + 9), 0},
      {"F11", Key::Extended(scan::kF11), 0},
      {"Alt-F12", Key::Extended(scan::kAltF12), 0},
      {"Alt-Q", Key::Extended(AltLetterScan('Q')), 0},
      {"Alt-M", Key::Extended(AltLetterScan('m')), 0},
      {"Alt-1", Key::Extended(scan::kAlt1), 0},
      {"Alt-0", Key::Extended(scan::kAlt1 + 9), 0},
      {"Alt-minus", Key::Extended(scan::kAltMinus), 0},
      {"Alt-equals", Key::Extended(scan::kAltEquals), 0},
      {"Ctrl-Left", Key::Extended(scan::kCtrlLeft), 0},
      {"Ctrl-Right", Key::Extended(scan::kCtrlRight), 0},
      {"Ctrl-Home", Key::Extended(scan::kCtrlHome), 0},
      {"Ctrl-End", Key::Extended(scan::kCtrlEnd), 0},
      {"Ctrl-PgUp", Key::Extended(scan::kCtrlPgUp), 0},
      {"Ctrl-PgDn", Key::Extended(scan::kCtrlPgDn), 0},
      {"Shift-Tab", Key::Extended(scan::kShiftTab), 0},
      {"Ctrl-PrtSc", Key::Extended(scan::kCtrlPrtSc), 0},
      {"Ctrl-2", Key::Extended(scan::kCtrl2), 0},
      {"Ctrl-Break", Key::Extended(scan::kCtrlBreak), 0},
      {"Ctrl-Up", Key::Extended(scan::kCtrlUp), std::nullopt},
      {"Ctrl-Down", Key::Extended(scan::kCtrlDown), std::nullopt},
      {"Ctrl-Ins", Key::Extended(scan::kCtrlIns), std::nullopt},
      {"Ctrl-Del", Key::Extended(scan::kCtrlDel), std::nullopt},
      {"Alt-Up", Key::Extended(scan::kAltUp), std::nullopt},
      {"Alt-Home", Key::Extended(scan::kAltHome), std::nullopt},
      {"Alt-PgDn", Key::Extended(scan::kAltPgDn), std::nullopt},
      {"Alt-Del", Key::Extended(scan::kAltDel), std::nullopt},
      {"Alt with punctuation", Key::Extended(scan::kAltOther), std::nullopt},
      {"unknown scan 1", Key::Extended(1), std::nullopt},
      {"between Alt letter rows", Key::Extended(26), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadKeyCharacter(c.key), c.character) << c.name;
  }
}

// Codes run along the rows of the keyboard, not the alphabet: Q to P are 16 to 25, A to L are 30
// to 38, Z to M are 44 to 50. T is fifth in its row, so 16 + 4 gives 20, in either case. Anything
// but a letter gives 0.
TEST(AltLetterScan, LetterRowsOfThePcKeyboard) {
  EXPECT_EQ(AltLetterScan('Q'), 16);
  EXPECT_EQ(AltLetterScan('P'), 25);
  EXPECT_EQ(AltLetterScan('A'), 30);
  EXPECT_EQ(AltLetterScan('L'), 38);
  EXPECT_EQ(AltLetterScan('Z'), 44);
  EXPECT_EQ(AltLetterScan('M'), 50);
  EXPECT_EQ(AltLetterScan('t'), 20);
  EXPECT_EQ(AltLetterScan('1'), 0);
  EXPECT_EQ(AltLetterScan('['), 0);
}

struct KeyboardTest : ::testing::Test {
  RecordingStopConsole console;
  Stop stop{console};
  ScriptedKeys keys;
  int waits = 0;
  // Declared last because it is built from keys and stop, and members are constructed in the order
  // of their declaration.
  Keyboard keyboard{keys, stop, [this] { ++waits; }};
};

TEST_F(KeyboardTest, ReadKeyReturnsTypeAheadInOrderAndSkipsKeysWithoutCharacter) {
  keys.PushText("a\x82");
  keys.Push(Key::Extended(scan::kUp));
  keys.Push(Key::Extended(scan::kCtrlUp));  // ignored
  keys.Push(Key::Extended(scan::kAltOther));  // ignored
  keys.Push(Key::Char(3));
  keys.Push(Key::Extended(scan::kF1));
  keys.PushText("Q");
  EXPECT_EQ(keyboard.ReadKey(), "a");
  EXPECT_EQ(keyboard.ReadKey(), "\x82");
  // The length is given because a literal "\0" would convert to an empty string, not to one NUL.
  EXPECT_EQ(keyboard.ReadKey(), std::string(1, '\0'));  // the arrow, once
  EXPECT_EQ(keyboard.ReadKey(), "\x03");                // Ctrl-C is a character here
  EXPECT_EQ(keyboard.ReadKey(), std::string(1, '\0'));
  EXPECT_EQ(keyboard.ReadKey(), "Q");
  EXPECT_EQ(keys.Remaining(), 0u);
  // Eight keys were queued and six read: Ctrl-Up and the Alt key cost a wait each without a
  // result.
  EXPECT_EQ(waits, 8);  // the screen is shown before every wait, skipped keys included
  EXPECT_TRUE(console.output.empty());
}

TEST_F(KeyboardTest, EndOfInputEndsTheRunNormally) {
  keys.PushText("x");
  EXPECT_EQ(keyboard.ReadKey(), "x");
  // Running out of keys is a normal end with status 0. The terminal is handed back once, without a
  // message and without waiting for a key.
  EXPECT_EQ(EndStatus([&] { (void)keyboard.ReadKey(); }), 0);
  EXPECT_TRUE(console.output.empty());
  EXPECT_EQ(console.handBacks, 1);
  EXPECT_EQ(console.keyWaits, 0);
}

TEST_F(KeyboardTest, IgnoredKeysThenEndOfInputEndTheRun) {
  keys.Push(Key::Extended(scan::kCtrlDown));
  EXPECT_EQ(EndStatus([&] { (void)keyboard.ReadKey(); }), 0);
}

// The status is 128 plus the signal number, so SIGTERM, 15, gives 143. A hangup that carries
// signal 0, a terminal that has gone, counts as SIGHUP. Unlike the end of input, these events end
// the run from NextKey as well as from ReadKey.
TEST(Keyboard, SignalsEndTheRunWithTheirStatus) {
  struct Case {
    const char* name;
    KeyEvent event;
    int status;
  } cases[] = {
      {"terminal gone", KeyEvent{KeyEvent::Type::Hangup, Key{}, 0}, 128 + SIGHUP},
      {"SIGHUP", KeyEvent{KeyEvent::Type::Hangup, Key{}, SIGHUP}, 128 + SIGHUP},
      {"SIGTERM", KeyEvent{KeyEvent::Type::Terminate, Key{}, SIGTERM}, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool raw : {false, true}) {
      // Built anew for both readers, so that handBacks counts the end of one run.
      RecordingStopConsole console;
      Stop stop(console);
      ScriptedKeys keys;
      keys.PushEvent(c.event);
      keys.PushText("never read");
      Keyboard keyboard(keys, stop);
      EXPECT_EQ(EndStatus([&] {
                  if (raw) {
                    (void)keyboard.NextKey();
                  } else {
                    (void)keyboard.ReadKey();
                  }
                }),
                c.status);
      EXPECT_TRUE(console.output.empty());
      EXPECT_EQ(console.handBacks, 1);
    }
  }
}

// Ctrl-Up, which ReadKey skips, arrives here unchanged. The third wait is the one that finds no
// key, and it leaves the run going.
TEST_F(KeyboardTest, NextKeyGivesRawKeysAndNulloptAtTheEnd) {
  keys.Push(Key::Extended(scan::kCtrlUp));
  keys.PushText("b");
  EXPECT_EQ(keyboard.NextKey(), Key::Extended(scan::kCtrlUp));
  EXPECT_EQ(keyboard.NextKey(), Key::Char('b'));
  EXPECT_EQ(keyboard.NextKey(), std::nullopt);  // the caller decides what the end means
  EXPECT_EQ(waits, 3);
  EXPECT_FALSE(stop.Stopping());
}

}  // namespace
}  // namespace countylog
