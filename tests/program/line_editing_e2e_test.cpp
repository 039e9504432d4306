// The line editor through a real terminal: its keys as terminals send them, into a stored record.
#include <gtest/gtest.h>

#include <string>

#include "pty_harness.h"

namespace countylog::testing {
namespace {

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(LineEditing, TerminalKeysEditTheLineThatIsStored) {
  PtyProgram program;
  ASSERT_TRUE(program.WaitForText(16, 22, " Select a key...")) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(program.WaitForText(11, 25, "County: ")) << program.Dump();

  program.Send("MS");
  program.Send("\x1b[H");   // Home
  program.Send("\x1b[2~");  // Ins
  program.Send("JACKSON-");
  program.Send("\x1b[F");     // End
  program.Send("X");
  program.Send("\x1b[1;5D");  // Ctrl-Left: to the start of "MSX", insert mode off
  program.Send("\xc3\xa9");   // é, code 130, overwrites the M
  ASSERT_TRUE(program.WaitForText(11, 33, "JACKSON-\xc3\xa9SX")) << program.Dump();
  EXPECT_EQ(program.Code(11, 41), 130);
  EXPECT_EQ(program.CursorRow(), 11);
  EXPECT_EQ(program.CursorColumn(), 42);
  program.Send("\r");

  ASSERT_TRUE(program.WaitForText(13, 25, "Callsign: ")) << program.Dump();
  program.Send("W5AB");
  program.Send("\x1b[D\x1b[D");  // Left, Left
  program.Send("\x7f");          // Backspace: the 5 goes
  program.Send("\x1b[3~");       // Del: the A goes
  program.Send("\r");
  ASSERT_TRUE(program.WaitForText(15, 25, "City: ? ")) << program.Dump();
  program.Send("JACKSON\r");
  ASSERT_TRUE(program.WaitForText(17, 25, "Band: ? ")) << program.Dump();
  program.Send("40\r");
  ASSERT_TRUE(program.WaitForText(19, 25, "Mode: ? ")) << program.Dump();
  program.Send("SSB\r");
  ASSERT_TRUE(program.WaitForText(23, 25, "Add another [Y/N]? ")) << program.Dump();
  program.Send("n");
  ASSERT_TRUE(program.WaitForText(16, 22, " Select a key...")) << program.Dump();
  program.Send("q");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);

  std::string expected = Padded("JACKSON-\x82SX", 25) + Padded("WB", 8) + Padded("JACKSON", 20);
  expected += std::string("\x28\x00", 2);
  expected += "SSB";
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(expected));
}

TEST(LineEditing, CtrlCAfterABCShowsBreakAndStoresNothing) {
  PtyProgram program;
  ASSERT_TRUE(program.WaitForText(16, 22, " Select a key...")) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(program.WaitForText(11, 25, "County: ")) << program.Dump();
  program.Send("ABC");
  program.Send("\x03");
  ASSERT_TRUE(program.WaitForText(11, 25, "County: ABC*Break*")) << program.Dump();
  ASSERT_TRUE(program.WaitForText(12, 1, "Hit any key to return to system")) << program.Dump();
  // Keys typed during the short pause are discarded; one typed after it ends the wait.
  program.Settle(300ms);
  program.Send("x");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(""));
  EXPECT_TRUE(program.CursorVisible());
}

}  // namespace
}  // namespace countylog::testing
