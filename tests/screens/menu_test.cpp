/*
 * Checks the main menu cell by cell, the notices it shows instead of opening a screen, and the two
 * failures that end a run with a report. Keys and log contents are set up first, Execute then
 * plays the keys and returns the exit status, and the recorded frames are compared afterwards.
 * Before(n) is the frame standing when key n, counted from 0, was about to be read, so Before(0)
 * is the first menu. A run that stops before the menu has no frames, and its report is in the
 * display's plain text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <new>

#include "program_fixture.h"
#include "text.h"

namespace countylog {
namespace {

using testing::CellsText;
using testing::MakeRecord;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::WriteLog;

// The background has three bits, so 15 is stored as 7 and 14 on 15 becomes 0x7E, with the blink
// bit clear.
constexpr std::uint8_t kYellowOnWhite = 0x7E;  // 14 on 15: the menu's background
constexpr std::uint8_t kShadow = 0x0E;         // 14 on 0
constexpr std::uint8_t kBlackOnCyan = 0x30;
constexpr std::uint8_t kRedOnCyan = 0x34;
constexpr std::uint8_t kRedOnWhite = 0x74;

void ExpectMenu(const Frame& menu) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool box = row >= 5 && row <= 18 && column >= 19 && column <= 54;
      // The shadow is a rectangle partly hidden by the box, so what shows of it is columns 55 to
      // 59 on rows 6 to 18 and columns 26 to 59 on row 19.
      const bool shadow = !box && row >= 6 && row <= 19 && column >= 26 && column <= 59;
      // Blank cells show only their background; the foreground is whatever was current.
      const std::uint8_t background = menu.At(row, column).attribute & 0xF0;
      if (shadow) {
        EXPECT_EQ(background, kShadow & 0xF0) << row << "," << column;
      } else if (!box) {
        EXPECT_EQ(background, kYellowOnWhite & 0xF0) << row << "," << column;
        EXPECT_EQ(menu.At(row, column).code, ' ') << row << "," << column;
      }
    }
  }
  EXPECT_EQ(CellsText(menu, 5, 19, 36), "\xC9" + std::string(34, '\xCD') + "\xBB");
  for (int row = 6; row <= 17; ++row) {
    EXPECT_EQ(menu.At(row, 19).code, 186);
    EXPECT_EQ(menu.At(row, 54).code, 186);
  }
  EXPECT_EQ(CellsText(menu, 18, 19, 36), "\xC8" + std::string(34, '\xCD') + "\xBC");
  EXPECT_EQ(CellsText(menu, 10, 23, 14), "(A)dd Counties");
  EXPECT_EQ(CellsText(menu, 6, 29, 15), " VESTRAMOLIDANE");
  EXPECT_EQ(CellsText(menu, 7, 35, 3), "LOG");
  EXPECT_EQ(CellsText(menu, 8, 31, 10), " MAIN MENU");
  EXPECT_EQ(CellsText(menu, 11, 23, 21), "(S)earch For Counties");
  EXPECT_EQ(CellsText(menu, 12, 23, 20), "(Q)uit Return to Dos");
  EXPECT_EQ(CellsText(menu, 14, 23, 28), "BE SURE YOUR CAPS LOCK IS ON");
  EXPECT_EQ(CellsText(menu, 16, 22, 16), " Select a key...");
  EXPECT_EQ(menu.At(10, 23).attribute, kBlackOnCyan);
  EXPECT_EQ(menu.At(6, 53).attribute, kBlackOnCyan);
  EXPECT_EQ(menu.At(14, 23).attribute, kRedOnCyan);
  // The prompt's 16 cells run from column 22 to 37, so 37 is the last red one and 38 is back in
  // the box's own colour.
  EXPECT_EQ(menu.At(16, 37).attribute, kRedOnCyan);
  EXPECT_EQ(menu.At(16, 38).attribute, kBlackOnCyan);
  EXPECT_EQ(menu.cursor, CursorShape::Hidden);
}

// The seven ignored keys are 0 to 6 and Q is key 7. Ctrl-C is among them: at the menu it does not
// break the run.
TEST(MainMenu, DrawnCellByCellAndOtherKeysChangeNothing) {
  ProgramRun program;
  program.Type("x1\r\x1b\x03");
  program.Press(Key::Extended(scan::kUp));
  program.Press(Key::Extended(scan::kF1));
  program.Type("Q");
  EXPECT_EQ(program.Execute(), 0);
  const Frame& menu = program.Before(0);
  ExpectMenu(menu);
  for (std::size_t keys = 1; keys <= 7; ++keys) {
    EXPECT_EQ(program.Before(keys).cells, menu.cells) << keys;
  }
  // Q: the screen cleared in 4 on 11, the cursor at the top left, the log empty.
  const Frame& end = program.display.last;
  for (const Cell& cell : end.cells) {
    EXPECT_EQ(cell, (Cell{' ', kRedOnCyan}));
  }
  EXPECT_EQ(end.cursorRow, 1);
  EXPECT_EQ(end.cursorColumn, 1);
  EXPECT_TRUE(program.display.restored);
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()), "");
  EXPECT_FALSE(program.run->Log().IsOpen());
}

TEST(MainMenu, SearchOnAnEmptyLogShowsTheNoticeUntilAKey) {
  ProgramRun program;
  program.Type("s");
  // This key is used up by the notice; the menu is drawn again and waits for a key of its own.
  program.Type("z");
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);
  const Frame& notice = program.Before(1);
  EXPECT_EQ(CellsText(notice, 22, 25, 25), "No Counties in file yet. ");
  EXPECT_EQ(CellsText(notice, 23, 25, 26), "Press any key to continue.");
  EXPECT_EQ(notice.At(22, 25).attribute, kRedOnWhite);
  EXPECT_EQ(notice.At(23, 50).attribute, kRedOnWhite);
  // The second line is 26 cells long, columns 25 to 50, so at column 51 the menu's background must
  // still be there.
  EXPECT_EQ(notice.At(23, 51).attribute, kYellowOnWhite);
  EXPECT_EQ(program.Before(0).At(1, 1).attribute, kYellowOnWhite);
  ExpectMenu(program.Before(2));
}

TEST(MainMenu, LowerCaseLettersActAndSearchOpensOnceARecordExists) {
  ProgramRun program;
  WriteLog(program.directory.LogPath(), {MakeRecord("A-B", "K", "C", 1, "M")});
  program.Type("s");
  // The first q needs Enter because it is text at the search prompt, where it leaves the screen;
  // the q after it is the menu's.
  program.Type("q\r");
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);
  EXPECT_EQ(CellsText(program.Before(1), 9, 5, 4), "Type");
}

TEST(MainMenu, AFullLogTakesNoMoreRecordsButStillSearches) {
  ProgramRun program;
  {
    WriteLog(program.directory.LogPath(), {MakeRecord("LAST-TX", "K", "C", 1, "M")});
    // One real record followed by zero bytes up to the limit: 32767 is full but still accepted,
    // while one more stops the program at start-up.
    std::filesystem::resize_file(program.directory.LogPath(), 32767 * 58);
  }
  const std::string before = ReadFileBytes(program.directory.LogPath());
  program.Type("a");
  program.Type("x");
  program.Type("s");
  program.Type("LAST-TX\r");  // 4..11
  program.Type("q\rq");
  EXPECT_EQ(program.Execute(), 0);
  const Frame& notice = program.Before(1);
  EXPECT_EQ(CellsText(notice, 22, 25, 33), "The log is full: 32767 counties. ");
  EXPECT_EQ(CellsText(notice, 23, 25, 26), "Press any key to continue.");
  EXPECT_EQ(notice.At(22, 25).attribute, kRedOnWhite);
  ExpectMenu(program.Before(2));
  EXPECT_EQ(CellsText(program.Before(11), 10, 42, 7), "LAST-TX");
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()), before);
}

// The k answers the report's key wait. The file must keep its size, since the program may not cut
// an oversized log down to the limit.
TEST(MainMenu, MoreThan32767RecordsStopsBeforeTheMenuWithOverflow) {
  ProgramRun program;
  {
    WriteLog(program.directory.LogPath(), {});
    std::filesystem::resize_file(program.directory.LogPath(), 32768 * 58);
  }
  program.Type("k");
  EXPECT_EQ(program.Execute(), 6);
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test that leaves the rest of the address open.
  EXPECT_EQ(program.display.plain.rfind("\r\nOverflow in module LOG-B    at address 0004:", 0), 0u)
      << program.display.plain;
  EXPECT_NE(program.display.plain.find("\r\nHit any key to return to system\r\n"), std::string::npos);
  EXPECT_EQ(program.keys.Remaining(), 0u);
  EXPECT_EQ(std::filesystem::file_size(program.directory.LogPath()), 32768u * 58u);
  EXPECT_TRUE(program.display.shots.empty());
}

// The real calls, but the search's record read runs out of memory.
class MemoryRunsOut final : public SystemCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return real.Open(path, flags, mode); }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    // Exactly the second read fails and later ones go through again. The count relies on start-up
    // making a single Pread; another one there would move the failure out of the search.
    if (++reads == 2) throw std::bad_alloc();  // the first read is the start-up's
    return real.Pread(fd, buffer, count, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    return real.Pwrite(fd, buffer, count, offset);
  }
  int Fstat(int fd, struct stat* status) override { return real.Fstat(fd, status); }
  int Fdatasync(int fd) override { return real.Fdatasync(fd); }
  int Close(int fd) override { return real.Close(fd); }
  int LockFile(int fd) override { return real.LockFile(fd); }
  int UnlockFile(int fd) override { return real.UnlockFile(fd); }
  void Sleep(int milliseconds) override { real.Sleep(milliseconds); }
  bool CurrentDirectory(std::string& path) override { return real.CurrentDirectory(path); }

  PosixSystemCalls real;
  int reads = 0;
};

TEST(MainMenu, MemoryRunningOutEndsTheRunWithItsReport) {
  // Declared before program because locals are destroyed in reverse order, and program.run is
  // still in use after Execute returns.
  MemoryRunsOut system;  // outlives the run
  ProgramRun program;
  WriteLog(program.directory.LogPath(), {MakeRecord("A-B", "K", "C", 1, "M")});
  program.Type("s");
  program.Type("A-B\r");  // 1..4
  program.Type("x");      // the key wait
  EXPECT_EQ(program.Execute(system), 14);
  // On the row below the input's line end (row 10), outside the viewport's rules.
  const Frame& end = program.display.last;
  EXPECT_EQ(CellsText(end, 11, 1, 60).rfind("Out of string space in module LOG-B    at address 000D:", 0), 0u)
      << CellsText(end, 11, 1, 80);
  EXPECT_EQ(CellsText(end, 13, 1, 31), "Hit any key to return to system");
  // The x was taken by the report's key wait. Even on this path the terminal is restored and the
  // log closed.
  EXPECT_EQ(program.keys.Remaining(), 0u);
  EXPECT_TRUE(program.display.restored);
  EXPECT_FALSE(program.run->Log().IsOpen());
}

}  // namespace
}  // namespace countylog
