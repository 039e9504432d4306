#include "commands/award/county_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/award/county_match.h"
#include "commands/award/name_index.h"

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

  // Virginia's 38 independent cities, Carson City, DC.
  std::map<std::string, int> others;
  for (const NonTarget& place : List().NonTargets()) ++others[place.state];
  EXPECT_EQ(others, (std::map<std::string, int>{{"DC", 1}, {"NV", 1}, {"VA", 38}}));
}

struct Case {
  const char* text;
  MatchKind kind;
  const char* state;  // of the county or place matched
  const char* name;
};

void ExpectMatches(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CountyMatch match = MatchCounty(c.text, List());
    ASSERT_EQ(match.kind, c.kind);
    if (c.kind == MatchKind::County) {
      EXPECT_EQ(List().Counties()[match.index].state, c.state);
      EXPECT_EQ(List().Counties()[match.index].name, c.name);
      EXPECT_EQ(match.state, c.state);
      EXPECT_TRUE(match.suggestions.empty());
    } else if (c.kind == MatchKind::NonTarget) {
      EXPECT_EQ(List().NonTargets()[match.index].state, c.state);
      EXPECT_EQ(List().NonTargets()[match.index].name, c.name);
      EXPECT_EQ(match.state, c.state);
    }
  }
}

std::string Names(const CountyMatch& match) {
  std::string joined;
  for (std::size_t i : match.suggestions) joined += StoredForm(List().Counties()[i]) + " ";
  return joined;
}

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
  ExpectMatches(cases);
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

// CO after a blank is "county", never Colorado; after the last '-' it is the state.
TEST(MatchCounty, ReadsCoAfterABlankAsCounty) {
  using enum MatchKind;
  const Case cases[] = {
      {"JACKSON CO", Unmatched, "", ""},
      {"ADAMS CO.", Unmatched, "", ""},
      {"lake co", Unmatched, "", ""},
      {"DOUGLAS  CO", Unmatched, "", ""},
      {"ADAMS-CO", County, "CO", "Adams"},
      {"ADAMS CO-CO", County, "CO", "Adams"},
      {"JACKSON CO-MS", County, "MS", "Jackson"},
      {"JACKSON CO.-MS", County, "MS", "Jackson"},
      {"MONTGOMERY CO MD", County, "MD", "Montgomery"},
      {"HINDS CNTY-MS", County, "MS", "Hinds"},
      {"HINDS CNTY MS", County, "MS", "Hinds"},
      {"JACKSON COUNTY MS", County, "MS", "Jackson"},
      {"JACKSON CO, MS", County, "MS", "Jackson"},
  };
  ExpectMatches(cases);
  // Colorado's county leads the counties of that name; none is credited.
  EXPECT_EQ(Names(MatchCounty("JACKSON CO", List())), "JACKSON-CO JACKSON-AL JACKSON-AR ");
  EXPECT_EQ(Names(MatchCounty("MESA CO.", List())), "MESA-CO ");
  EXPECT_EQ(Names(MatchCounty("HINDS CO", List())), "HINDS-MS ");
  EXPECT_EQ(MatchCounty("JACKSON CO", List()).state, "");
}

// Accented letters match their base letter, in UTF-8 as an import stored them and in code
// page 437 as the Add screen does.
TEST(MatchCounty, FoldsAccentsInUtf8AndCodePage437) {
  using enum MatchKind;
  const Case cases[] = {
      {"DO\xC3\xB1" "A ANA-NM", County, "NM", "Dona Ana"},          // ñ in UTF-8
      {"DO\xC3\x91" "A ANA-NM", County, "NM", "Dona Ana"},          // Ñ in UTF-8
      {"DO\xA4" "A ANA-NM", County, "NM", "Dona Ana"},              // ñ in code page 437
      {"DO\xA5" "A ANA-NM", County, "NM", "Dona Ana"},              // Ñ in code page 437
      {"\x90" "CHOLS-VA", Unmatched, "", ""},                                  // no such county
      {"S\xC3\xA1" "N JUAN-NM", County, "NM", "San Juan"},                     // á
      {"P\xC3\x89" "NDLETON-KY", County, "KY", "Pendleton"},                   // É
      {"P\x82" "NDLETON-KY", County, "KY", "Pendleton"},                       // é, 437
      {"KAUA\xCA\xBB" "I-HI", County, "HI", "Kauai"},                          // okina
      {"KAUA\xE2\x80\x99" "I-HI", County, "HI", "Kauai"},                      // right quote
      {"LAS ANIMAS-C\xC3\x93", County, "CO", "Las Animas"},                    // in the state too
      {"DO\xE2\x82\xAC" "A ANA-NM", Unmatched, "", ""},                        // € is no letter
      {"DO\xC3" "A ANA-NM", Unmatched, "", ""},                                // cut UTF-8: 437
  };
  ExpectMatches(cases);
  EXPECT_EQ(Names(MatchCounty("DO\xC3\xB1" "A AMA-NM", List())).substr(0, 12), "DONA ANA-NM ");
}

// Forms that name one county and no other.
TEST(MatchCounty, ReadsTheFormsHuntersWrite) {
  using enum MatchKind;
  const Case cases[] = {
      // & for AND
      {"KING & QUEEN-VA", County, "VA", "King and Queen"},
      {"LEWIS & CLARK-MT", County, "MT", "Lewis and Clark"},
      {"LEWIS&CLARK MT", County, "MT", "Lewis and Clark"},
      {"LAKE & PENINSULA-AK", County, "AK", "Third Judicial District"},
      // the designation after the name, or before it with OF
      {"ANCHORAGE MUNICIPALITY-AK", County, "AK", "Third Judicial District"},
      {"JUNEAU CITY AND BOROUGH-AK", County, "AK", "First Judicial District"},
      {"SITKA CITY & BOROUGH-AK", County, "AK", "First Judicial District"},
      {"MUNICIPALITY OF ANCHORAGE-AK", County, "AK", "Third Judicial District"},
      {"DENVER CITY AND COUNTY-CO", County, "CO", "Denver"},
      {"COUNTY OF HINDS-MS", County, "MS", "Hinds"},
      {"BOROUGH-AK", Unmatched, "", ""},
      {"MUNICIPALITY-AK", Unmatched, "", ""},
      // the state first, as ADIF writes it
      {"MS,JACKSON", County, "MS", "Jackson"},
      {"MS, JACKSON", County, "MS", "Jackson"},
      {"MS JACKSON", County, "MS", "Jackson"},
      {"ms,jackson county", County, "MS", "Jackson"},
      {"CO,JACKSON", County, "CO", "Jackson"},
      {"VA,Norfolk City", NonTarget, "VA", "Norfolk City"},
      {"AK,Valdez-Cordova", County, "AK", "Third Judicial District"},
      {"MS,JAKSON", Unmatched, "", ""},
      {"DE SOTO", Unmatched, "", ""},  // not Delaware's Soto
      {"LA SALLE", Unmatched, "", ""},
      // a trailing '.'
      {"JACKSON-MS.", County, "MS", "Jackson"},
      {"JACKSON MS.", County, "MS", "Jackson"},
      {"JACKSON-MS .", County, "MS", "Jackson"},
      {"ST. CLAIR, AL.", County, "AL", "St. Clair"},
      // New York City's boroughs
      {"BROOKLYN-NY", County, "NY", "Kings"},
      {"MANHATTAN NY", County, "NY", "New York"},
      {"QUEENS-NY", County, "NY", "Queens"},
      {"THE BRONX-NY", County, "NY", "Bronx"},
      {"BRONX-NY", County, "NY", "Bronx"},
      {"STATEN ISLAND-NY", County, "NY", "Richmond"},
      {"BROOKLYN BOROUGH-NY", County, "NY", "Kings"},
      {"NEW YORK CITY-NY", Unmatched, "", ""},  // five counties
      {"BROOKLYN-MS", Unmatched, "", ""},
      // the federal district
      {"DC", NonTarget, "DC", "District of Columbia"},
      {"D.C.", NonTarget, "DC", "District of Columbia"},
      {"d. c.", NonTarget, "DC", "District of Columbia"},
      {"DISTRICT OF COLUMBIA", NonTarget, "DC", "District of Columbia"},
      {"WASHINGTON, D.C.", NonTarget, "DC", "District of Columbia"},
      {"WASHINGTON D.C.", NonTarget, "DC", "District of Columbia"},
      {"WASHINGTON DC", NonTarget, "DC", "District of Columbia"},
      {"DC,WASHINGTON", NonTarget, "DC", "District of Columbia"},
      {"WASHINGTON", Unmatched, "", ""},
      // Alaska's judicial districts
      {"1ST JD-AK", County, "AK", "First Judicial District"},
      {"FIRST JD AK", County, "AK", "First Judicial District"},
      {"2ND JUDICIAL-AK", County, "AK", "Second Judicial District"},
      {"3RD JUDICIAL DISTRICT-AK", County, "AK", "Third Judicial District"},
      {"FOURTH JUD DIST-AK", County, "AK", "Fourth Judicial District"},
      {"4TH J.D.-AK", County, "AK", "Fourth Judicial District"},
      {"JD 3-AK", County, "AK", "Third Judicial District"},
      {"JUDICIAL DISTRICT 2-AK", County, "AK", "Second Judicial District"},
      {"SECOND JD (NW)-AK", County, "AK", "Second Judicial District"},
      {"AK,1ST JD", County, "AK", "First Judicial District"},
      {"SECOND JD (SE)-AK", Unmatched, "", ""},  // the First's direction
      {"1ST DISTRICT-AK", Unmatched, "", ""},    // an election district as much
      {"5TH JD-AK", Unmatched, "", ""},
      {"1ST JD-MS", Unmatched, "", ""},
      {"1ST JD", Unmatched, "", ""},
  };
  ExpectMatches(cases);
  // A name found in other states is the better hint than the first word's state.
  EXPECT_EQ(Names(MatchCounty("DE SOTO", List())), "DESOTO-FL DE SOTO-LA DESOTO-MS ");
  EXPECT_EQ(Names(MatchCounty("MS,JAKSON", List())).substr(0, 11), "JACKSON-MS ");
  EXPECT_EQ(MatchCounty("MS,JAKSON", List()).state, "MS");
}

// Former independent cities are towns of their county now.
TEST(MatchCounty, CreditsAFormerCityToItsCounty) {
  using enum MatchKind;
  const Case cases[] = {
      {"BEDFORD CITY-VA", County, "VA", "Bedford"},
      {"BEDFORD-VA", County, "VA", "Bedford"},
      {"CLIFTON FORGE-VA", County, "VA", "Alleghany"},
      {"CLIFTON FORGE CITY-VA", County, "VA", "Alleghany"},
      {"ROANOKE CITY-VA", NonTarget, "VA", "Roanoke City"},
  };
  ExpectMatches(cases);
}

// What a suggestion names can be typed: it fits the field and matches its county.
TEST(MatchCounty, EverySuggestionFitsTheFieldAndMatchesItsCounty) {
  for (std::size_t i = 0; i < List().Counties().size(); ++i) {
    const std::string form = StoredForm(List().Counties()[i]);
    SCOPED_TRACE(form);
    EXPECT_LE(form.size(), 25u);
    const CountyMatch match = MatchCounty(form, List());
    EXPECT_EQ(match.kind, MatchKind::County);
    EXPECT_EQ(match.index, i);
  }
  EXPECT_EQ(StoredForm(List().Counties()[3]), "FOURTH JD-AK");
  // Typos of every kind, cut to the field as the Add screen does.
  std::mt19937 random(17);
  int suggested = 0;
  for (int n = 0; n < 3000; ++n) {
    const County& county = List().Counties()[random() % List().Counties().size()];
    std::string text;
    for (const char c : county.name) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += random() % 4 == 0 ? "" : "-" + county.state;
    const std::size_t at = random() % text.size();
    switch (random() % 3) {
      case 0: text[at] = 'Q'; break;
      case 1: text.erase(at, 1); break;
      default: text.insert(at, 1, 'X'); break;
    }
    text = text.substr(0, 25);
    const CountyMatch match = MatchCounty(text, List());
    for (const std::size_t suggestion : match.suggestions) {
      const std::string form = StoredForm(List().Counties()[suggestion]);
      SCOPED_TRACE(text + " -> " + form);
      ASSERT_LE(form.size(), 25u);
      const CountyMatch back = MatchCounty(form, List());
      ASSERT_EQ(back.kind, MatchKind::County);
      ASSERT_EQ(back.index, suggestion);
      ++suggested;
    }
  }
  EXPECT_GT(suggested, 3000);
  EXPECT_EQ(Names(MatchCounty("FOURTH JUDICIAL DISTRICT-", List())).substr(0, 13), "FOURTH JD-AK ");
}

// An imported name in the log's letters: code page 437 where it has the upper-case letter,
// else the base letter, with the change reported.
TEST(LogFormOfImported, StoresUpperCaseCodePage437OrTheBaseLetter) {
  const struct {
    const char* utf8;
    const char* stored;
    bool changed;
    bool sameKey = true;  // the stored text matches as the imported one does
  } cases[] = {
      {"Jackson-MS", "JACKSON-MS", false},
      {"Do\xC3\xB1" "a Ana-NM", "DO\xA5" "A ANA-NM", false},   // ñ: Ñ is 0xA5
      {"DO\xC3\x91" "A ANA-NM", "DO\xA5" "A ANA-NM", false},
      {"P\xC3\xA9" "ndleton", "P\x90" "NDLETON", false},        // é: É is 0x90
      {"M\xC3\xBC" "nster", "M\x9A" "NSTER", false},            // ü: Ü
      {"S\xC3\xA1" "n Juan", "SAN JUAN", true},                 // á: no Á in 437
      {"\xC3\xA8" "re", "ERE", true},                           // è: no È
      {"\xC5\x81" "\xC3\xB3" "d\xC5\xBA", "LODZ", true},        // Łódź
      {"Kaua\xCA\xBB" "i", "KAUA'I", true},                     // okina
      {"Stra\xC3\x9F" "e", "STRA\xE1" "E", false},              // ß stays ß
      {"\xE2\x82\xAC" "5", "?5", true, false},                         // € has no form
      {"Do\xF1" "a Ana", "DO\xA5" "A ANA", true, false},               // Latin-1, not UTF-8
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const LogFormText form = LogFormOfImported(c.utf8);
    EXPECT_EQ(form.text, c.stored);
    EXPECT_EQ(form.changed, c.changed);
    // What is stored matches as the import read it.
    if (c.sameKey) {
      EXPECT_EQ(CountyKey(form.text), CountyKey(c.utf8));
    }
  }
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

// Edit distance as the textbook table has it, for checking the index.
std::size_t TableDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
    }
  }
  return d[a.size()][b.size()];
}

TEST(NearestNames, TheDistanceIsTheTables) {
  std::mt19937 random(19);
  for (int n = 0; n < 3000; ++n) {
    std::string a(random() % 70, ' '), b(random() % 70, ' ');
    for (char& c : a) c = static_cast<char>('A' + random() % 4);
    for (char& c : b) c = static_cast<char>('A' + random() % 4);
    ASSERT_EQ(EditDistance(a, b), TableDistance(a, b)) << a << " " << b;
  }
}

// What a look at every name finds for any list: each county at its nearest name, the nearest
// `count` by distance, ties to the county first in the list.
// The distance taken by default is the table's own; EditDistance, checked against it, is
// quicker for long keys.
std::vector<std::size_t> ScanNearest(const std::vector<IndexedName>& names, std::string_view key,
                                     std::size_t count,
                                     std::size_t (*distance)(std::string_view, std::string_view) = TableDistance) {
  std::map<std::size_t, std::size_t> nearest;  // county: distance
  for (const IndexedName& name : names) {
    const std::size_t d = distance(key, name.key);
    const auto [at, added] = nearest.emplace(name.county, d);
    if (!added) at->second = std::min(at->second, d);
  }
  std::vector<std::pair<std::size_t, std::size_t>> ranked;
  for (const auto& [county, d] : nearest) ranked.emplace_back(d, county);
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> best;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) best.push_back(ranked[i].second);
  return best;
}

// The index finds what a look at every name finds: each county at its nearest name, the
// nearest three, ties to the first in the list.
TEST(NearestNames, AreWhatALookAtEveryNameFinds) {
  const auto scan = [](const std::string& key, const std::string& state) {
    return ScanNearest(state.empty() ? List().CountyKeys() : List().CountyKeys(state), key, 3);
  };
  std::mt19937 random(1987);
  for (int n = 0; n < 1500; ++n) {
    const County& county = List().Counties()[random() % List().Counties().size()];
    std::string key = CountyKey(county.name);
    // One to three slips: a wrong letter, one left out, one too many, two swapped.
    for (int slips = 1 + static_cast<int>(random() % 3); slips > 0 && !key.empty(); --slips) {
      const std::size_t at = random() % key.size();
      const char letter = static_cast<char>('A' + random() % 26);
      switch (random() % 4) {
        case 0: key[at] = letter; break;
        case 1: key.erase(at, 1); break;
        case 2: key.insert(at, 1, letter); break;
        default: if (at + 1 < key.size()) std::swap(key[at], key[at + 1]); break;
      }
    }
    const std::string state = random() % 10 == 0 ? "" : county.state;
    SCOPED_TRACE(key + "-" + state);
    ASSERT_EQ(List().NearestNames(state).Nearest(key, 3), scan(key, state));
  }
}

// Few letters make many ties and many names at one distance; counties of several names (an
// alias nearer than the name); any number asked for; bytes beyond the names' own, keys longer
// than 64 bytes and the empty key.
TEST(NearestNames, AreWhatALookAtEveryNameFindsInListsOfManyTies) {
  std::mt19937 random(2026);
  const auto word = [&](std::size_t least, std::size_t most, std::string_view letters) {
    std::string w(least + random() % (most - least + 1), ' ');
    for (char& c : w) c = letters[random() % letters.size()];
    return w;
  };
  for (int list = 0; list < 60; ++list) {
    std::vector<IndexedName> names;
    const std::size_t counties = 1 + random() % 40;
    for (std::size_t county = 0; county < counties; ++county) {
      for (std::size_t n = 1 + random() % 3; n > 0; --n) names.push_back({word(1, 7, "ABC"), county});
    }
    const NameIndex index(names);
    for (int query = 0; query < 60; ++query) {
      std::string key;
      switch (query % 6) {
        case 0: key = ""; break;
        case 1: key = word(66, 80, "ABC"); break;
        case 2: key = word(1, 8, "AB\x7f\xc3(9"); break;
        default: key = word(1, 8, "ABCD"); break;
      }
      const std::size_t count = random() % 6;
      SCOPED_TRACE(key + " count " + std::to_string(count));
      ASSERT_EQ(index.Nearest(key, count), ScanNearest(names, key, count));
    }
  }
}

// Names and keys of any length, many of one letter: counts and lengths past what a byte holds
// still find what a look at every name finds.
TEST(NearestNames, AreWhatALookAtEveryNameFindsForNamesAndKeysOfAnyLength) {
  std::mt19937 random(31);
  const auto word = [&](std::size_t length) {
    std::string w(length, 'A');
    for (char& c : w) c = random() % 8 == 0 ? static_cast<char>('B' + random() % 3) : 'A';
    return w;
  };
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 200, 254, 255, 256, 300};
  std::vector<IndexedName> names;
  for (std::size_t county = 0; county < 40; ++county) {
    names.push_back({word(lengths[random() % std::size(lengths)] + random() % 3), county});
  }
  const NameIndex index(names);
  for (const std::size_t length : lengths) {
    for (int query = 0; query < 4; ++query) {
      const std::string key = word(length + random() % 3);
      SCOPED_TRACE("key of " + std::to_string(key.size()));
      ASSERT_EQ(index.Nearest(key, 3), ScanNearest(names, key, 3));
    }
  }
}

// Lists as long as the lanes take and one longer, searched by the letters' floors; names in
// lanes of either width (names of 17 bytes and more in the wider); keys longer than the lanes
// are stepped by.
TEST(NearestNames, AreWhatALookAtEveryNameFindsInListsOfManyNamesAndForKeysOfAnyLength) {
  std::mt19937 random(77);
  const auto word = [&](std::size_t length) {
    std::string w(length, ' ');
    for (char& c : w) c = static_cast<char>('A' + random() % 5);
    return w;
  };
  for (const std::size_t size : {NameIndex::kLanedNames, NameIndex::kLanedNames + 1}) {
    std::vector<IndexedName> names;
    for (std::size_t county = 0; county < size; ++county) {
      names.push_back({word(county % 7 == 0 ? 17 + random() % 16 : 1 + random() % 9), county});
    }
    const NameIndex index(names);
    for (const std::size_t length : {0, 3, 8, 20, 1023, 1024, 1025, 1100}) {
      const std::string key = word(length);
      SCOPED_TRACE(std::to_string(size) + " names, key of " + std::to_string(length));
      const auto byName = [](std::string_view k, std::string_view name) { return EditDistance(name, k); };
      ASSERT_EQ(index.Nearest(key, 3), ScanNearest(names, key, 3, byName));
    }
  }
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// A list of any form: codes that are not two capitals, a county with more names than the list's
// few lines make room for at first, names of each state's own, keys in the list's order.
TEST(CountyList, FindsEveryNameOfAListOfAnyForm) {
  std::string aliases;
  for (int i = 0; i < 300; ++i) aliases += (i > 0 ? "|Old " : "Old ") + std::to_string(i);
  const CountyList list = CountyList::Parse("xy\tJackson\tcounty\t" + aliases +
                                            "\nMS\tJackson\tcounty\tPascagoula\n"
                                            "MS\tHinds\tcounty\t\n"
                                            "x1\tSalem City\tindependent-city\tSalem\n");
  ASSERT_EQ(list.Counties().size(), 3u);
  for (int i = 0; i < 300; ++i) {
    const CountyList::Entry* entry = list.Find("xy", CountyKey("Old " + std::to_string(i)));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->index, 0u);
    EXPECT_EQ(entry->alias, i);
  }
  const struct {
    const char* state;
    const char* name;
    bool found;
    bool nonTarget;
    std::size_t index;
    int alias;
  } cases[] = {
      {"xy", "Jackson", true, false, 0, -1},  {"MS", "Jackson", true, false, 1, -1},
      {"MS", "Pascagoula", true, false, 1, 0}, {"MS", "Hinds", true, false, 2, -1},
      {"x1", "Salem", true, true, 0, 0},      {"x1", "Salem City", true, true, 0, -1},
      {"XY", "Jackson", false, false, 0, 0},   {"MS", "Old 1", false, false, 0, 0},
      {"M", "SJackson", false, false, 0, 0},   {"MSJ", "ackson", false, false, 0, 0},
      {"", "MSJackson", false, false, 0, 0},   {"MS", "", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.name);
    const CountyList::Entry* entry = list.Find(c.state, CountyKey(c.name));
    ASSERT_EQ(entry != nullptr, c.found);
    if (!c.found) continue;
    EXPECT_EQ(entry->nonTarget, c.nonTarget);
    EXPECT_EQ(entry->index, c.index);
    EXPECT_EQ(entry->alias, c.alias);
  }
  EXPECT_EQ(list.States(), (std::vector<std::string>{"xy", "MS"}));
  for (const auto& [code, isCode, total] : {std::tuple{"xy", true, 1}, std::tuple{"MS", true, 2},
                                            std::tuple{"x1", true, 0}, std::tuple{"XY", false, 0},
                                            std::tuple{"AL", false, 0}, std::tuple{"x", false, 0},
                                            std::tuple{"", false, 0}}) {
    EXPECT_EQ(list.IsStateCode(code), isCode) << code;
    EXPECT_EQ(list.StateTotal(code), total) << code;
  }

  // The counties' keys, every state's and one state's, in the list's order.
  using Keys = std::vector<std::pair<std::string, std::size_t>>;
  const auto keys = [](const std::vector<CountyList::Key>& held) {
    Keys pairs;
    for (const CountyList::Key& key : held) pairs.emplace_back(key.key, key.county);
    return pairs;
  };
  EXPECT_EQ(keys(list.CountyKeys("MS")), (Keys{{"JACKSON", 1}, {"PASCAGOULA", 1}, {"HINDS", 2}}));
  EXPECT_EQ(list.CountyKeys().size(), 304u);
  EXPECT_EQ(keys(list.CountyKeys()).front(), (std::pair<std::string, std::size_t>{"JACKSON", 0}));
  EXPECT_EQ(keys(list.CountyKeys()).back(), (std::pair<std::string, std::size_t>{"HINDS", 2}));
  EXPECT_TRUE(list.CountyKeys("x1").empty());
  EXPECT_TRUE(list.CountyKeys("").empty());
  EXPECT_TRUE(list.CountyKeys("AL").empty());
  // A line of more than four fields, and a place that is no target named as a county of its
  // state (the first of each kind, both index 0), are no list.
  EXPECT_THROW(CountyList::Parse("MS\tJackson\tcounty\t\textra\n"), std::runtime_error);
  EXPECT_THROW(CountyList::Parse("MS\tJackson\tcounty\t\nMS\tJackson City\tindependent-city\tJackson\n"),
               std::runtime_error);
  // An empty list finds nothing.
  EXPECT_EQ(CountyList().Find("MS", "JACKSON"), nullptr);
  EXPECT_FALSE(CountyList().IsStateCode("MS"));
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// A copy of a list, or a list moved, names every place as the list did once the list it came
// from is gone; each county's aliases are its own, whatever lines come between.
TEST(CountyList, ACopyNamesEveryPlaceAfterTheListItCameFromIsGone) {
  CountyList copy, moved, tiny;
  {
    const CountyList list = CountyList::Parse(
        "MS\tJackson\tcounty\tPascagoula|Old Jackson\n"
        "VA\tSalem City\tindependent-city\tSalem\n"
        "MS\tHinds\tcounty\tRaymond\n"
        "MS\tAdams\tcounty\t\n");
    copy = list;
    CountyList other = list;
    moved = std::move(other);
    // Short enough to be held inside a string.
    tiny = CountyList::Parse("MS\tA\tcounty\tB\n");
  }
  for (const CountyList* list : {&copy, &moved}) {
    std::vector<std::string> seen;
    for (const County& county : list->Counties()) {
      std::string line = county.state + " " + county.name + ":";
      for (const ListName alias : county.aliases) line += " " + alias;
      seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"MS Jackson: Pascagoula Old Jackson", "MS Hinds: Raymond", "MS Adams:"}));
    ASSERT_EQ(list->NonTargets().size(), 1u);
    const NonTarget& salem = list->NonTargets()[0];
    EXPECT_EQ(salem.state + " " + salem.name + " " + salem.kind, "VA Salem City independent-city");
    ASSERT_EQ(salem.aliases.size(), 1u);
    EXPECT_EQ(salem.aliases.at(0), "Salem");
    EXPECT_THROW(salem.aliases.at(1), std::out_of_range);
    EXPECT_EQ(list->Find("MS", "RAYMOND")->index, 1u);
  }
  ASSERT_EQ(tiny.Counties().size(), 1u);
  EXPECT_EQ(tiny.Counties()[0].name, "A");
  EXPECT_EQ(tiny.Counties()[0].aliases[0], "B");
}

// The first or last letters of a name find no county unless they are themselves a name of the
// county found: a look-up compares whole keys, whatever else shares the table's slots.
TEST(CountyList, APartOfANameFindsNoCountyItDoesNotName) {
  const CountyList& list = List();
  const auto names = [&](const CountyList::Entry& entry, const std::string& key) {
    const std::string& name = entry.nonTarget ? list.NonTargets()[entry.index].name : list.Counties()[entry.index].name;
    const auto& aliases = entry.nonTarget ? list.NonTargets()[entry.index].aliases : list.Counties()[entry.index].aliases;
    return CountyKey(name) == key ||
           std::any_of(aliases.begin(), aliases.end(), [&](const std::string& alias) { return CountyKey(alias) == key; });
  };
  for (const CountyList::Key& whole : list.CountyKeys()) {
    const std::string& state = list.Counties()[whole.county].state;
    for (std::size_t cut = 0; cut < whole.key.size(); ++cut) {
      for (const std::string& part : {whole.key.substr(cut), whole.key.substr(0, cut)}) {
        const CountyList::Entry* entry = list.Find(state, part);
        EXPECT_TRUE(entry == nullptr || names(*entry, part)) << state << " " << part << " in " << whole.key;
      }
    }
  }
}

}  // namespace
}  // namespace countylog
