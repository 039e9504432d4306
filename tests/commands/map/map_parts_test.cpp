// The map's pure parts: text for XML, the award's tiers, the tally of a log's counties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_page.h"
#include "commands/map/svg_map.h"

namespace countylog {
namespace {

const char* const kReplacement = "\xEF\xBF\xBD";

TEST(XmlEscaped, MarkupAsEntitiesAndWhatXmlCannotHoldReplaced) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Jackson, MS: worked, 3 records", "Jackson, MS: worked, 3 records"},
      {"<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
      {"Do\xC3\xB1" "a Ana", "Do\xC3\xB1" "a Ana"},        // two-byte UTF-8 stays
      {"\xE2\x80\x94 \xF0\x9F\x93\xBB", "\xE2\x80\x94 \xF0\x9F\x93\xBB"},
      {std::string("a\0b", 3), std::string("a") + kReplacement + "b"},
      {"\x01\t\n\x7F", std::string(kReplacement) + kReplacement + kReplacement + kReplacement},
      {"\x80", kReplacement},                                // a lone continuation byte
      {"\xC3", kReplacement},                                // cut short at the end
      {"\xC3(", std::string(kReplacement) + "("},
      {"\xC0\xAF", std::string(kReplacement) + kReplacement},  // overlong
      {"\xED\xA0\x80", std::string(kReplacement) + kReplacement + kReplacement},  // surrogate
      {"\xEF\xBF\xBE", std::string(kReplacement) + kReplacement + kReplacement},  // U+FFFE
      {"\xF4\x90\x80\x80", std::string(kReplacement) + kReplacement + kReplacement + kReplacement},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.in), c.out) << c.in;
}

TEST(ShownText, PrintableAsItIsLettersFromCodePage437ControlCodesEscaped) {
  EXPECT_EQ(ShownText("JACKSON-MS"), "JACKSON-MS");
  EXPECT_EQ(ShownText("DO\xA4" "A ANA-NM"), "DO\xC3\xB1" "A ANA-NM");  // 0xA4 is n with tilde
  EXPECT_EQ(ShownText(std::string("A\0\x1B\x7F\xFF", 5)), "A\\x00\\x1B\\x7F\\xFF");
}

TEST(NextTier, EveryFiveHundredUpToThreeThousandThenAll) {
  const std::pair<int, int> cases[] = {{0, 500},     {499, 500},   {500, 1000},  {1234, 1500},
                                       {2999, 3000}, {3000, 3077}, {3076, 3077}, {3077, 0}};
  for (const auto& [worked, tier] : cases) EXPECT_EQ(NextTier(worked, 3077), tier) << worked;
}

TEST(TallyCounties, CountsRecordsPerCountyAndEachCountyOnceAsWorked) {
  CountyList list = CountyList::Parse(
      "MS\tHinds\tcounty\t\n"
      "MS\tJackson\tcounty\t\n"
      "AK\tSecond Judicial District\tcounty\tNome|Kusilvak\n"
      "VA\tRichmond City\tindependent-city\t\n");
  std::vector<std::string> stored = {
      "JACKSON-MS               ", "jackson county-ms", "JACKSON-MS               ",
      "NOME-AK",                   "KUSILVAK-AK",       "RICHMOND CITY-VA",
      "JAKSON-MS",                 "JAKSON-MS",         "HINDS",
  };
  CountyTally tally = TallyCounties(stored, list);
  EXPECT_EQ(tally.records, 9);
  EXPECT_EQ(tally.countyRecords, (std::vector<int>{0, 3, 2}));
  EXPECT_EQ(tally.Worked(), 2);
  EXPECT_EQ(tally.WorkedIn(list, "MS"), 1);
  EXPECT_EQ(tally.WorkedIn(list, "AK"), 1);
  EXPECT_EQ(tally.nonTargetRecords, (std::vector<int>{1}));
  ASSERT_EQ(tally.unmatched.size(), 2u);
  EXPECT_EQ(tally.unmatched[0].text, "JAKSON-MS");
  EXPECT_EQ(tally.unmatched[0].records, 2);
  ASSERT_FALSE(tally.unmatched[0].suggestions.empty());
  EXPECT_EQ(list.Counties()[tally.unmatched[0].suggestions[0]].name, "Jackson");
  EXPECT_EQ(tally.unmatched[1].text, "HINDS");  // no state: never credited
}

}  // namespace
}  // namespace countylog
