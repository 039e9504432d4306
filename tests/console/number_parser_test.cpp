/*
 * Pins how ParseIntegerItem reads a number from a line at a zero-based offset and reports a
 * status, a 16-bit value and the offset where it stopped. The table's rows each run through one
 * parameterised test that parses from offset 0. Two plain tests cover what the table leaves out: a
 * start inside or past the line, and lines of 255 characters.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/number_parser.h"

namespace countylog {
namespace {

using Status = IntegerItem::Status;

// Rows whose status is not Ok carry 0, 0 as fillers, since the test compares value and end only
// for Ok.
struct Case {
  std::string line;
  Status status;
  std::int16_t value;
  // Offset just past the last character taken; blanks after a number are not counted, so "  7  "
  // ends at 3, not 5.
  std::size_t end;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case; a
// failing row then shows its line instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class IntegerItemTable : public ::testing::TestWithParam<Case> {};

TEST_P(IntegerItemTable, ParsesFromTheStart) {
  const Case& c = GetParam();
  const IntegerItem item = ParseIntegerItem(c.line, 0);
  EXPECT_EQ(item.status, c.status) << '"' << c.line << '"';
  if (c.status == Status::Ok) {
    EXPECT_EQ(item.value, c.value) << '"' << c.line << '"';
    EXPECT_EQ(item.end, c.end) << '"' << c.line << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IntegerItemTable,
    ::testing::Values(
        Case{"10", Status::Ok, 10, 2},
        Case{"- 5", Status::Ok, -5, 3},
        Case{"+5", Status::Ok, 5, 2},
        Case{"12 34", Status::Ok, 1234, 5},
        Case{"1 000", Status::Ok, 1000, 5},
        Case{"1 . 5 E 1", Status::Ok, 15, 9},
        Case{"  7  ", Status::Ok, 7, 3},
        Case{"00000000000000000000000000012", Status::Ok, 12, 29},
        Case{"-32768", Status::Ok, -32768, 6},
        Case{"32767", Status::Ok, 32767, 5},
        Case{"32768", Status::Overflow, 0, 0},
        Case{"-32769", Status::Overflow, 0, 0},
        Case{"99999999999999999999999", Status::Overflow, 0, 0},

        Case{"2.5", Status::Ok, 2, 3},
        Case{"3.5", Status::Ok, 4, 3},
        Case{"-2.5", Status::Ok, -2, 4},
        Case{".5", Status::Ok, 0, 2},
        Case{"-0.5", Status::Ok, 0, 4},
        Case{"4.6", Status::Ok, 5, 3},
        Case{"5.", Status::Ok, 5, 2},
        Case{"32767.5", Status::Overflow, 0, 0},
        Case{"-32768.5", Status::Ok, -32768, 8},
        Case{"0.000000000000000000000000000001E31", Status::Ok, 10, 35},

        Case{"1E2", Status::Ok, 100, 3},
        Case{"1e2", Status::Ok, 100, 3},
        Case{"1D2", Status::Ok, 100, 3},
        Case{"1d+2", Status::Ok, 100, 4},
        Case{"25E-1", Status::Ok, 2, 5},
        Case{"1E", Status::Ok, 1, 2},
        Case{"1E10", Status::Overflow, 0, 0},
        Case{"1E400", Status::Overflow, 0, 0},
        Case{"1E-400", Status::Ok, 0, 6},
        Case{"1E99999999999999999999", Status::Overflow, 0, 0},
        Case{"E5", Status::Ok, 0, 0},

        Case{"&H1C", Status::Ok, 28, 4},
        Case{"&h1c", Status::Ok, 28, 4},
        Case{"&HFFFF", Status::Ok, -1, 6},
        Case{"&H8000", Status::Ok, -32768, 6},
        Case{"&H0000FFFF", Status::Ok, -1, 10},
        Case{"&H10000", Status::Overflow, 0, 0},
        Case{"&H-1", Status::Ok, -1, 4},
        Case{"&H+7FFF", Status::Ok, 32767, 7},
        Case{"&H-8000", Status::Ok, -32768, 7},
        Case{"&H-8001", Status::Overflow, 0, 0},
        Case{"&H", Status::Ok, 0, 2},
        Case{"&HG", Status::Ok, 0, 2},
        Case{"&O17", Status::Ok, 15, 4},
        Case{"&o17", Status::Ok, 15, 4},
        Case{"&17", Status::Ok, 15, 3},
        Case{"&177777", Status::Ok, -1, 7},
        Case{"&200000", Status::Overflow, 0, 0},
        Case{"&8", Status::Ok, 0, 1},
        Case{"& 1", Status::Ok, 0, 1},
        Case{"-&H1", Status::Ok, 0, 2},

        Case{"12%", Status::Ok, 12, 3},
        Case{"12 %", Status::Ok, 12, 4},
        Case{"2.0%", Status::Ok, 2, 4},
        Case{"2.5%", Status::TypeMismatch, 0, 0},
        Case{"32768%", Status::TypeMismatch, 0, 0},
        Case{"1E10&", Status::TypeMismatch, 0, 0},
        Case{"2147483648&", Status::TypeMismatch, 0, 0},
        Case{"2147483647&", Status::Overflow, 0, 0},
        Case{"1E400%", Status::Overflow, 0, 0},
        Case{"40&", Status::Ok, 40, 3},
        Case{"2.5!", Status::Ok, 2, 4},
        Case{"3.5#", Status::Ok, 4, 4},
        Case{"1E10#", Status::Overflow, 0, 0},
        Case{"&HFFFF%", Status::Ok, -1, 7},
        Case{"&H10000%", Status::Overflow, 0, 0},
        Case{"12%%", Status::Ok, 12, 3},

        Case{"", Status::Ok, 0, 0},
        Case{"   ", Status::Ok, 0, 3},
        Case{"-", Status::Ok, 0, 1},
        Case{".", Status::Ok, 0, 1},
        Case{"abc", Status::Ok, 0, 0},
        Case{"12abc", Status::Ok, 12, 2},
        Case{"1.2.3", Status::Ok, 1, 3},
        Case{"+-5", Status::Ok, 0, 1},
        Case{"5 - 3", Status::Ok, 5, 1}));

TEST(IntegerItem, StartsWhereAskedAndStopsAtTheSeparator) {
  // Offset 3 is the blank after the first comma; 12 fills offsets 4 and 5, so end is 6, the blank
  // before the comma at 7.
  const IntegerItem item = ParseIntegerItem("ab, 12 ,7", 3);
  EXPECT_EQ(item.status, Status::Ok);
  EXPECT_EQ(item.value, 12);
  EXPECT_EQ(item.end, 6u);
  // A start beyond the line yields the line's length, 2, rather than the 9 passed in.
  EXPECT_EQ(ParseIntegerItem("12", 9).end, 2u);
}

TEST(IntegerItem, AFullLineOfDigitsIsReadAsADouble) {
  // Just above 2.5, but the nearest double is 2.5 itself, which goes to the even 2.
  const std::string line = "2.5" + std::string(251, '0') + "1";
  // Exact decimal rounding would give 3 here, so this fails if the digits are ever compared
  // without going through a double.
  EXPECT_EQ(ParseIntegerItem(line, 0).value, 2);
  const std::string big = "1" + std::string(254, '0');
  // 1E254 is still finite as a double, but far outside the 16-bit range.
  EXPECT_EQ(ParseIntegerItem(big, 0).status, Status::Overflow);
}

}  // namespace
}  // namespace countylog
