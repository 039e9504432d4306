#include "commands/award/county_list.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "commands/award/county_match.h"

namespace countylog {
namespace {

const CountyList& List() {
  static const CountyList list = CountyList::LoadDefault();
  return list;
}

TEST(CountyList, HoldsTheAwardsCountiesStateByState) {
  const std::map<std::string, int> expected{
      {"AK", 4},   {"AL", 67}, {"AR", 75},  {"AZ", 15}, {"CA", 58},  {"CO", 64}, {"CT", 8},
      {"DE", 3},   {"FL", 67}, {"GA", 159}, {"HI", 5},  {"IA", 99},  {"ID", 44}, {"IL", 102},
      {"IN", 92},  {"KS", 105}, {"KY", 120}, {"LA", 64}, {"MA", 14},  {"MD", 24}, {"ME", 16},
      {"MI", 83},  {"MN", 87}, {"MO", 115}, {"MS", 82}, {"MT", 56},  {"NC", 100}, {"ND", 53},
      {"NE", 93},  {"NH", 10}, {"NJ", 21},  {"NM", 33}, {"NV", 16},  {"NY", 62}, {"OH", 88},
      {"OK", 77},  {"OR", 36}, {"PA", 67},  {"RI", 5},  {"SC", 46},  {"SD", 66}, {"TN", 95},
      {"TX", 254}, {"UT", 29}, {"VA", 95},  {"VT", 14}, {"WA", 39},  {"WI", 72}, {"WV", 55},
      {"WY", 23}};
  std::map<std::string, int> counted;
  for (const County& county : List().Counties()) ++counted[county.state];
  EXPECT_EQ(List().Counties().size(), 3077u);
  EXPECT_EQ(counted, expected);
  for (const auto& [state, total] : expected) EXPECT_EQ(List().StateTotal(state), total) << state;

  // 40 Virginia cities (38 and two former ones), Carson City, DC.
  std::map<std::string, int> others;
  for (const NonTarget& place : List().NonTargets()) ++others[place.state];
  EXPECT_EQ(others, (std::map<std::string, int>{{"DC", 1}, {"NV", 1}, {"VA", 40}}));
}

struct Case {
  const char* text;
  MatchKind kind;
  const char* state;  // of the county or place matched
  const char* name;
};

TEST(MatchCounty, FollowsTheNamingRules) {
  using enum MatchKind;
  const Case cases[] = {
      {"JACKSON-MS", County, "MS", "Jackson"},
      {"  jackson-ms   ", County, "MS", "Jackson"},
      {"JACKSON COUNTY-MS", County, "MS", "Jackson"},
      {"JACKSON, MS", County, "MS", "Jackson"},
      {"JACKSON MS", County, "MS", "Jackson"},
      {"JACKSON", Unmatched, "", ""},                       // no state: never guessed
      {"JACKSON-XX", Unmatched, "", ""},                    // no state code
      {"JAKSON-MS", Unmatched, "", ""},                     // no such county
      {"MIAMI-DADE-FL", County, "FL", "Miami-Dade"},        // the last hyphen
      {"DADE-FL", County, "FL", "Miami-Dade"},              // renamed
      {"DADE-GA", County, "GA", "Dade"},                    // a real Dade
      {"SHANNON-SD", County, "SD", "Oglala Lakota"},
      {"WADE HAMPTON-AK", County, "AK", "Second Judicial District"},
      {"KUSILVAK CENSUS AREA-AK", County, "AK", "Second Judicial District"},
      {"HOONAH-ANGOON-AK", County, "AK", "First Judicial District"},
      {"MATANUSKA SUSITNA-AK", County, "AK", "Third Judicial District"},
      {"FAIRBANKS NORTH STAR BOROUGH-AK", County, "AK", "Fourth Judicial District"},
      {"CHUGACH-AK", County, "AK", "Third Judicial District"},
      {"VALDEZ-CORDOVA-AK", County, "AK", "Third Judicial District"},
      {"ST CLAIR-AL", County, "AL", "St. Clair"},
      {"SAINT CLAIR-MI", County, "MI", "St. Clair"},
      {"ST. LOUIS-MN", County, "MN", "St. Louis"},
      {"ST JOHN THE BAPTIST-LA", County, "LA", "St. John the Baptist"},
      {"ST. JOHN THE BAPTIST PARISH-LA", County, "LA", "St. John the Baptist"},
      {"ST JOHN THE BAPTIST PARIS", Unmatched, "", ""},  // cut at 25 characters
      {"PRINCE GEORGES-MD", County, "MD", "Prince George's"},
      {"DE KALB-GA", County, "GA", "DeKalb"},
      {"OBRIEN-IA", County, "IA", "O'Brien"},
      {"BALTIMORE-MD", County, "MD", "Baltimore"},
      {"BALTIMORE CITY-MD", County, "MD", "Baltimore City"},  // CITY is kept
      {"ST LOUIS CITY-MO", County, "MO", "St. Louis City"},
      {"CHARLES CITY-VA", County, "VA", "Charles City"},
      {"JAMES CITY COUNTY-VA", County, "VA", "James City"},
      {"RICHMOND-VA", County, "VA", "Richmond"},
      {"RICHMOND CITY-VA", NonTarget, "VA", "Richmond City"},
      {"NORFOLK-VA", NonTarget, "VA", "Norfolk City"},
      {"CARSON CITY-NV", NonTarget, "NV", "Carson City"},
      {"WASHINGTON-DC", NonTarget, "DC", "District of Columbia"},
      {"WASHINGTON-PA", County, "PA", "Washington"},
      {"-MS", Unmatched, "", ""},
      {"", Unmatched, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CountyMatch match = MatchCounty(c.text, List());
    ASSERT_EQ(match.kind, c.kind);
    if (c.kind == County) {
      EXPECT_EQ(List().Counties()[match.index].state, c.state);
      EXPECT_EQ(List().Counties()[match.index].name, c.name);
      EXPECT_TRUE(match.suggestions.empty());
    } else if (c.kind == NonTarget) {
      EXPECT_EQ(List().NonTargets()[match.index].state, c.state);
      EXPECT_EQ(List().NonTargets()[match.index].name, c.name);
    }
  }
}

TEST(MatchCounty, SuggestsTheNearestNamesForAnUnmatchedText) {
  const auto names = [](const CountyMatch& match) {
    std::string joined;
    for (std::size_t i : match.suggestions) joined += StoredForm(List().Counties()[i]) + " ";
    return joined;
  };
  EXPECT_EQ(names(MatchCounty("JAKSON-MS", List())).substr(0, 11), "JACKSON-MS ");
  // A name found in several states: those counties, none credited.
  EXPECT_EQ(names(MatchCounty("JACKSON", List())), "JACKSON-AL JACKSON-AR JACKSON-CO ");
  EXPECT_EQ(names(MatchCounty("ST JOHN THE BAPTIST PARIS", List())).substr(0, 23),
            "ST. JOHN THE BAPTIST-LA");
}

TEST(CountyList, RefusesAMalformedFile) {
  EXPECT_THROW(CountyList::Parse("MS\tJackson\n"), std::runtime_error);
  EXPECT_THROW(CountyList::Parse("MS\tJackson\tcounty\t\nMS\tJACKSON\tcounty\t\n"),
               std::runtime_error);
  const CountyList two = CountyList::Parse("# comment\nMS\tJackson\tcounty\tOld\n"
                                           "VA\tSalem City\tindependent-city\tSalem\n");
  EXPECT_EQ(two.Counties().size(), 1u);
  EXPECT_EQ(MatchCounty("OLD-MS", two).kind, MatchKind::County);
  EXPECT_EQ(MatchCounty("SALEM-VA", two).kind, MatchKind::NonTarget);
}

}  // namespace
}  // namespace countylog
