/*
 * Loads the shipped county list and the atlas tied to it once, shares both between the tests, and
 * checks them against each other. The first test walks the atlas shapes, tallies each by what it
 * matched, then holds the tallies against the list and against the codes of the places that are no
 * target. The second looks up single codes and compares the names they lead to.
 */
#include "commands/map/atlas.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace countylog {
namespace {

struct Loaded {
  // Has to stay above atlas: members are initialised in the order they are declared, and the atlas
  // is built from this list.
  CountyList list = CountyList::LoadDefault();
  Atlas atlas = LoadDefaultAtlas(list);
};

const Loaded& Shipped() {
  static const Loaded loaded;
  return loaded;
}

TEST(Atlas, EveryAwardCountyHasAShapeAndEveryShapeIsACountyOrAListedNonTarget) {
  const auto& [list, atlas] = Shipped();
  ASSERT_EQ(list.Counties().size(), 3077u);
  // One counter for each county of the list, starting at zero, so a county that no shape claims
  // shows up as 0 in the loop below.
  std::vector<int> shapes(list.Counties().size());
  std::set<std::string> nonTargets;
  for (const AtlasCounty& county : atlas.counties) {
    switch (county.kind) {
      case MatchKind::County:
        EXPECT_EQ(list.Counties()[county.index].state, county.state) << county.fips;
        ++shapes[county.index];
        break;
      case MatchKind::NonTarget:
        EXPECT_EQ(list.NonTargets()[county.index].state, county.state) << county.fips;
        nonTargets.insert(county.fips);
        break;
      case MatchKind::Unmatched:
        ADD_FAILURE() << county.fips << " " << county.name << " matches nothing";
    }
  }
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const County& county = list.Counties()[i];
    // Alaska's entries are judicial districts made of several boroughs, so several shapes may
    // share one index there.
    if (county.state == "AK") {
      EXPECT_GE(shapes[i], 1) << county.name;
    } else {
      EXPECT_EQ(shapes[i], 1) << county.name << ", " << county.state;
    }
  }
  // The places that are no target: Virginia's 38 cities of today, Carson City, the District.
  std::set<std::string> expected{"32510", "11001"};
  for (const AtlasCounty& county : atlas.counties) {
    // Codes of five digits compare as text in the order of their numbers: 51159, Richmond, stays
    // out and 51760, Richmond City, goes in.
    if (county.fips.starts_with("51") && county.fips >= "51500") expected.insert(county.fips);
  }
  EXPECT_EQ(expected.size(), 40u);
  EXPECT_EQ(nonTargets, expected);
  EXPECT_EQ(atlas.states.size(), 51u);
}

TEST(Atlas, CitiesGoByTheirCodeAndBoroughsToTheirDistrict) {
  const auto& [list, atlas] = Shipped();
  std::map<std::string, const AtlasCounty*> byFips;
  for (const AtlasCounty& county : atlas.counties) byFips[county.fips] = &county;
  // An index counts within one of two lists, and the kind says which, so the kind has to be looked
  // at first.
  auto named = [&](const std::string& fips) {
    const AtlasCounty& county = *byFips.at(fips);
    return county.kind == MatchKind::NonTarget ? list.NonTargets()[county.index].name
                                               : list.Counties()[county.index].name;
  };
  const std::pair<const char*, const char*> cases[] = {
      {"24510", "Baltimore City"}, {"24005", "Baltimore"},       {"29510", "St. Louis City"},
      {"29189", "St. Louis"},      {"51760", "Richmond City"},   {"51159", "Richmond"},
      {"51620", "Franklin City"},  {"51067", "Franklin"},        {"32510", "Carson City"},
      {"12086", "Miami-Dade"},     {"46102", "Oglala Lakota"},   {"02020", "Third Judicial District"},
      {"02110", "First Judicial District"}, {"02090", "Fourth Judicial District"},
      {"02180", "Second Judicial District"}, {"15005", "Kalawao"}, {"11001", "District of Columbia"},
  };
  for (const auto& [fips, name] : cases) EXPECT_EQ(named(fips), name) << fips;
  EXPECT_EQ(byFips.at("02158")->name, "Kusilvak");
  EXPECT_EQ(atlas.State("MS")->name, "Mississippi");
  EXPECT_EQ(atlas.State("XX"), nullptr);
}

}  // namespace
}  // namespace countylog
