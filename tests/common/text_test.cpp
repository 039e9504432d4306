/*
 * Pins down the text helpers at their edges: padding and cutting to a fixed width, byte order,
 * ASCII upper case, trimming and searching.
 */
#include <gtest/gtest.h>

#include <array>

#include "text.h"

namespace countylog {
namespace {

// One field is used throughout, so each store must also clear what the last one left: "" after
// "ABCDE" gives five blanks.
TEST(StoreFixed, PadsShortTextAndCutsLongText) {
  std::array<char, 5> field{};
  StoreFixed(field, "AB");
  EXPECT_EQ(FieldText(field), "AB   ");
  StoreFixed(field, "ABCDEFG");
  EXPECT_EQ(FieldText(field), "ABCDE");
  StoreFixed(field, "");
  EXPECT_EQ(FieldText(field), "     ");
}

// A blank (0x20) sorts before "-" (0x2D), and 0x80 after "z" even where char is signed.
TEST(CompareText, UnsignedBytesShorterFirstNoFolding) {
  struct Case {
    std::string a, b;
    Order expected;
  } cases[] = {
      {"ABC", "ABC", Order::Equal},
      {"ABC", "ABC ", Order::Less},
      {"ABC ", "ABC-MS", Order::Less},
      {"Z", "a", Order::Less},
      {"\x80", "z", Order::Greater},
      {"", "", Order::Equal},
      {"", "A", Order::Less},
      {"B", "AB", Order::Greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(UpperCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperCase("jackson-ms q\x82\xff"), "JACKSON-MS Q\x82\xff");
  EXPECT_EQ(UpperCase("az`{AZ@["), "AZ`{AZ@[");  // both ends of the letters, and beside them
}

TEST(TrimRight, OnlyCodeBlanksAtTheEnd) {
  EXPECT_EQ(TrimRight("  AB  "), "  AB");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(TrimRight("AB\t"), "AB\t");
  // The explicit length keeps the NUL in the string; a plain literal would end before it.
  EXPECT_EQ(TrimRight(std::string("AB\0", 3)), std::string("AB\0", 3));
}

// Positions count from 1 and 0 means not found; an empty part is found at 1, except in empty text.
TEST(FindText, PositionsAndEmptyRules) {
  EXPECT_EQ(FindText("ASQ", "A"), 1);
  EXPECT_EQ(FindText("ASQ", "Q"), 3);
  EXPECT_EQ(FindText("ASQ", "X"), 0);
  EXPECT_EQ(FindText("ASQ", std::string(1, '\0')), 0);
  EXPECT_EQ(FindText("ASQ", ""), 1);
  EXPECT_EQ(FindText("", ""), 0);
  EXPECT_EQ(FindText("", "A"), 0);
}

}  // namespace
}  // namespace countylog
