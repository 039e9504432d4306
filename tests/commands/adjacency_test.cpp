// The committed adjacency list against the county shapes it is derived from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/map/atlas.h"
#include "commands/map/topojson.h"

namespace countylog::testing {
namespace {

// COUNTYLOG_SOURCE_DIR is set by the build, so the tests find the data whatever directory they run
// from.
const std::filesystem::path kData = std::filesystem::path(COUNTYLOG_SOURCE_DIR) / ".." / "data";

// A file that cannot be opened gives an empty text and no error, so the tests below need their own
// checks that something was read.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using Neighbours = std::map<std::string, std::set<std::string>>;  // "ST:Name" -> "ST:Name"

// An empty field between separators is kept, but one after the last separator is dropped:
// "MS\tJackson\t" gives two fields, not three.
std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

Neighbours CommittedFile() {
  Neighbours file;
  std::stringstream in(ReadText(kData / "usa-ca-adjacency.tsv"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Fields(line, '\t');
    // Indexing makes the entry even when no neighbours follow, so a place that adjoins nothing
    // still counts as having a line. A second line for the same place adds to the first, and a
    // line of fewer than two fields throws from at().
    auto& next = file[fields.at(0) + ":" + fields.at(1)];
    if (fields.size() > 2) {
      for (const std::string& other : Fields(fields[2], '|')) next.insert(other);
    }
  }
  return file;
}

// The kind says which of the two lists the index belongs to. Unmatched shapes must be left out
// before the call, since whatever is not NonTarget is looked up among the counties.
std::string PlaceName(const CountyList& list, const AtlasCounty& county) {
  if (county.kind == MatchKind::NonTarget) {
    const NonTarget& place = list.NonTargets()[county.index];
    return place.state + ":" + place.name;
  }
  const County& target = list.Counties()[county.index];
  return target.state + ":" + target.name;
}

// Shapes that share an arc of positive length, each shape as the list's place it stands for.
Neighbours FromShapes(const CountyList& list) {
  // Tying the shapes to the list comes first, because borders are gathered under the list's names
  // and not under those the atlas gives.
  const Atlas atlas =
      TieAtlas(DecodeTopology(ReadText(kData / "us-atlas" / "counties-albers-10m.json")), list);
  const auto& shapes = atlas.topology.objects.at("counties");
  std::map<int, std::set<std::string>> placesOfArc;
  for (const AtlasCounty& county : atlas.counties) {
    EXPECT_NE(county.kind, MatchKind::Unmatched) << county.fips << " " << county.name;
    // The expectation above records the failure but does not stop the test, and an unmatched shape
    // has no place to name.
    if (county.kind == MatchKind::Unmatched) continue;
    for (const ArcPolygon& polygon : shapes[county.geometry].polygons) {
      for (const ArcRing& ring : polygon) {
        for (const int reference : ring) {
          // Neighbours may run along one arc in opposite directions, and TopoJSON writes the
          // reverse of arc i as ~i, so 5 and -6 are the same arc. Places are gathered under
          // ArcIndex of the reference to bring both sides together.
          const auto arc = atlas.topology.arcs[ArcIndex(reference)];
          bool length = false;
          // An arc whose points are all equal has shrunk to a point. Counting it would turn places
          // that only touch there into neighbours.
          for (const MapPoint& point : arc) length = length || !(point == arc.front());
          if (length) placesOfArc[ArcIndex(reference)].insert(PlaceName(list, county));
        }
      }
    }
  }
  Neighbours shapesSay;
  // Each listed place gets an entry before any border is added, so that one without borders is
  // still compared, with an empty set.
  for (const County& county : list.Counties()) shapesSay[county.state + ":" + county.name];
  for (const NonTarget& place : list.NonTargets()) shapesSay[place.state + ":" + place.name];
  // Taking the pairs in both orders makes the relation symmetric. Shapes tied to the same place
  // fall together in the set, and the border between them gives no pair.
  for (const auto& [arc, places] : placesOfArc) {
    for (const std::string& a : places) {
      for (const std::string& b : places) {
        if (a != b) shapesSay[a].insert(b);
      }
    }
  }
  return shapesSay;
}

// Expected borders are those of the shapes plus the hand-listed additions, each put in both ways.
// The committed file must then agree place by place, with no place lacking and none over.
TEST(Adjacency, TheCommittedListIsTheShapesSharedBordersWithTheListedAdditions) {
  const CountyList list = CountyList::LoadDefault();
  Neighbours expected = FromShapes(list);
  std::stringstream in(ReadText(kData / "usa-ca-adjacency-additions.tsv"));
  int additions = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line, '\t');
    // Two places of state and name, then the source. This must stop the test, as the fields are
    // read by index below; a line that ends at the tab before its source has only four.
    ASSERT_EQ(f.size(), 5u) << line;
    EXPECT_FALSE(f[4].empty()) << "an addition without its source: " << line;
    const std::string a = f[0] + ":" + f[1], b = f[2] + ":" + f[3];
    // Tested before the insertions, so an addition the shapes have made needless shows up. As each
    // goes in both ways, one listed twice fails too, even with its places swapped.
    EXPECT_FALSE(expected[a].contains(b)) << "the shapes already have " << line;
    expected[a].insert(b);
    expected[b].insert(a);
    ++additions;
  }
  // An additions file that could not be read would give no lines and pass the loop unnoticed.
  EXPECT_GT(additions, 0);
  const Neighbours committed = CommittedFile();
  // The loop below finds only places the file lacks; equal counts rule out lines for places
  // outside the list.
  EXPECT_EQ(committed.size(), list.Counties().size() + list.NonTargets().size());
  for (const auto& [place, next] : expected) {
    const auto it = committed.find(place);
    ASSERT_NE(it, committed.end()) << place << " has no line";
    EXPECT_EQ(it->second, next) << place;
  }
}

// Gives "Name ST" instead of indexes, so a failure can be read and the expected sets do not depend
// on the list's order.
std::set<std::string> CountiesNextTo(const CountyList& list, const Adjacency& adjacency,
                                     PlaceRef place) {
  std::set<std::string> names;
  for (const std::size_t county : adjacency.CountiesNextTo(place)) {
    names.insert(list.Counties()[county].name + " " + list.Counties()[county].state);
  }
  return names;
}

PlaceRef PlaceOf(const CountyList& list, const std::string& state, const std::string& name) {
  const CountyList::Entry* entry = list.Find(state, CountyKey(name));
  EXPECT_NE(entry, nullptr) << name;
  // Counties and non-targets are numbered separately, so an index means nothing without its flag.
  return {entry->nonTarget, entry->index};
}

TEST(Adjacency, KnownPlacesAdjoinTheirCountiesInAnyState) {
  const CountyList list = CountyList::LoadDefault();
  const Adjacency adjacency = Adjacency::LoadDefault(list);
  using Set = std::set<std::string>;
  EXPECT_EQ(CountiesNextTo(list, adjacency, PlaceOf(list, "NV", "Carson City")),
            (Set{"Douglas NV", "Lyon NV", "Washoe NV", "Placer CA", "Storey NV"}));
  // Only counties are returned: a place with none beside it gives an empty set, not an error.
  EXPECT_EQ(CountiesNextTo(list, adjacency, PlaceOf(list, "VA", "Norfolk City")), Set{});
  // An enclave whose generalised shape has no border left: from the additions.
  EXPECT_EQ(CountiesNextTo(list, adjacency, PlaceOf(list, "VA", "Lexington City")), Set{"Rockbridge VA"});
  EXPECT_EQ(CountiesNextTo(list, adjacency, PlaceOf(list, "DC", "District of Columbia")),
            (Set{"Montgomery MD", "Prince George's MD", "Arlington VA"}));
  // Just the two neighbours across the state line are asked for; the rest of the set is left open.
  const Set chesapeake = CountiesNextTo(list, adjacency, PlaceOf(list, "VA", "Chesapeake City"));
  EXPECT_TRUE(chesapeake.contains("Camden NC") && chesapeake.contains("Currituck NC"));
  // Counties: both directions, and Alaska's districts through their boroughs.
  const PlaceRef jackson = PlaceOf(list, "MS", "Jackson"), harrison = PlaceOf(list, "MS", "Harrison");
  const PlaceRef mobile = PlaceOf(list, "AL", "Mobile"), adams = PlaceOf(list, "MS", "Adams");
  // CountiesAdjoin takes bare county indexes without the flag, so the places given to it here must
  // all be counties.
  EXPECT_TRUE(adjacency.CountiesAdjoin(jackson.index, harrison.index));
  EXPECT_TRUE(adjacency.CountiesAdjoin(mobile.index, jackson.index));
  EXPECT_FALSE(adjacency.CountiesAdjoin(jackson.index, adams.index));
  EXPECT_EQ(CountiesNextTo(list, adjacency, PlaceOf(list, "AK", "First Judicial District")),
            Set{"Third Judicial District AK"});
  // A corner point is no border: the Four Corners.
  const PlaceRef sanJuanUt = PlaceOf(list, "UT", "San Juan"), apache = PlaceOf(list, "AZ", "Apache");
  const PlaceRef montezuma = PlaceOf(list, "CO", "Montezuma"), sanJuanNm = PlaceOf(list, "NM", "San Juan");
  EXPECT_TRUE(adjacency.CountiesAdjoin(sanJuanUt.index, apache.index));
  // San Juan UT and San Juan NM lie diagonally across the point, as do Apache and Montezuma, while
  // San Juan UT and Apache share a side.
  EXPECT_FALSE(adjacency.CountiesAdjoin(sanJuanUt.index, sanJuanNm.index));
  EXPECT_FALSE(adjacency.CountiesAdjoin(apache.index, montezuma.index));
}

TEST(Adjacency, AMalformedFileIsRefusedNamingItsLineAndUnknownPlacesPassedOver) {
  const CountyList list = CountyList::LoadDefault();
  // Both kinds of unknown place are here: a neighbour the list lacks, and a line whose own place
  // it lacks. Harrison, after the unknown neighbour, must still be read.
  const Adjacency partial =
      Adjacency::Parse("MS\tJackson\tMS:Nowhere|MS:Harrison\nZZ\tNowhere\tMS:Jackson\n", list);
  const std::size_t jackson = list.Find("MS", "JACKSON")->index;
  const std::size_t harrison = list.Find("MS", "HARRISON")->index;
  EXPECT_EQ(partial.CountiesNextTo({false, jackson}), std::vector<std::size_t>{harrison});
  // A neighbour without its "ST:" is malformed, not merely unknown, and so throws.
  EXPECT_THROW(Adjacency::Parse("MS\tJackson\tHarrison\n", list), std::runtime_error);
  try {
    // The short line is the third only if the comment line is counted, so the number is the one an
    // editor shows.
    Adjacency::Parse("# c\nMS\tJackson\tMS:Harrison\nMS\n", list);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace countylog::testing

namespace countylog::testing {
namespace {

// Every place's neighbours as the program holds them, of each kind, against the file read here
// line by line; the same read when first asked as read at once.
TEST(Adjacency, HoldsEveryNeighbourTheCommittedFileGives) {
  // Both ways of loading are compared with each other and with the file as CommittedFile reads it,
  // for each county and each non-target.
  const CountyList list = CountyList::LoadDefault();
  const Adjacency now = Adjacency::LoadDefault(list);
  const Adjacency asked = Adjacency::LoadDefaultWhenAsked(list);
  const Neighbours file = CommittedFile();
  const auto name = [&](PlaceRef place) {
    return place.nonTarget ? list.NonTargets()[place.index].state + ":" + list.NonTargets()[place.index].name
                           : list.Counties()[place.index].state + ":" + list.Counties()[place.index].name;
  };
  // Names of the counties alone, to sift the file's neighbours of a non-target further down.
  std::set<std::string> counties;
  for (std::size_t i = 0; i < list.Counties().size(); ++i) counties.insert(name({false, i}));
  std::size_t neighbours = 0;
  for (const bool nonTarget : {false, true}) {
    const std::size_t places = nonTarget ? list.NonTargets().size() : list.Counties().size();
    for (std::size_t i = 0; i < places; ++i) {
      const PlaceRef place{nonTarget, i};
      std::set<std::string> held;
      // The adjacency read when asked goes first and its names are kept in held; the second pass
      // compares the one read at once with them.
      for (const Adjacency* adjacency : {&asked, &now}) {
        const AdjoiningPlaces next = adjacency->CountiesNextTo(place);
        const std::vector<std::size_t> indexes(next.begin(), next.end());
        EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end())) << name(place);
        // Finds equal indexes only where they stand side by side, which is why the order is
        // checked first. Together the two mean strictly ascending.
        EXPECT_EQ(std::adjacent_find(indexes.begin(), indexes.end()), indexes.end()) << name(place);
        std::set<std::string> names;
        for (const std::size_t county : indexes) names.insert(name({false, county}));
        // NonTargetsNextTo takes a county's index; a non-target's would be taken for some
        // unrelated county.
        if (!nonTarget) {
          for (const std::size_t other : adjacency->NonTargetsNextTo(i)) names.insert(name({true, other}));
        }
        if (adjacency == &asked) held = names;
        EXPECT_EQ(names, held) << name(place);
      }
      // A place that is no target lists the places that are none beside it too; only counties
      // are held for it.
      std::set<std::string> expected;
      for (const std::string& other : file.at(name(place))) {
        if (!nonTarget || counties.contains(other)) expected.insert(other);
      }
      EXPECT_EQ(held, expected) << name(place);
      // Counted from each side, so a border between two counties adds two.
      neighbours += held.size();
    }
  }
  // Keeps the test from passing on data that is nearly empty on both sides.
  EXPECT_GT(neighbours, 17000u);
}

// Lines in any order, a place's neighbours over two lines, given twice, in no order: each
// place's neighbours once each, by index.
TEST(Adjacency, APlaceGivenOverSeveralLinesInAnyOrderHoldsEachNeighbourOnce) {
  // Indexes follow the order here, separately for each kind: Alpha 0, Bravo 1, Charlie 2, Delta 3,
  // and Aaa City 0, Zzz City 1. The expectations below use these numbers.
  const CountyList list = CountyList::Parse(
      "XX\tAlpha\tcounty\t\nXX\tBravo\tcounty\t\nXX\tCharlie\tcounty\t\nXX\tDelta\tcounty\t\n"
      "XX\tAaa City\tindependent-city\t\nXX\tZzz City\tindependent-city\t\n");
  const Adjacency adjacency = Adjacency::Parse(
      "XX\tZzz City\tXX:Delta|XX:Alpha|XX:Aaa City\n"
      "XX\tDelta\tXX:Charlie|XX:Alpha|XX:Zzz City|XX:Alpha\n"
      "XX\tAlpha\tXX:Delta|XX:Zzz City\n"
      "XX\tDelta\tXX:Bravo|XX:Charlie|XX:Aaa City\n"
      "XX\tAaa City\tXX:Delta|XX:Zzz City\n",
      list);
  const auto counties = [&](bool nonTarget, std::size_t i) {
    const AdjoiningPlaces next = adjacency.CountiesNextTo({nonTarget, i});
    return std::vector<std::size_t>(next.begin(), next.end());
  };
  const auto places = [&](std::size_t i) {
    const AdjoiningPlaces next = adjacency.NonTargetsNextTo(i);
    return std::vector<std::size_t>(next.begin(), next.end());
  };
  // Delta's lines give Charlie, Alpha, Alpha and then Bravo, Charlie: five mentions that come to
  // 0, 1, 2.
  EXPECT_EQ(counties(false, 3), (std::vector<std::size_t>{0, 1, 2}));  // Delta
  // Zzz City comes from Delta's first line and Aaa City from its second, yet they are held as 0,
  // 1.
  EXPECT_EQ(places(3), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(counties(false, 0), (std::vector<std::size_t>{3}));  // Alpha
  EXPECT_EQ(places(0), (std::vector<std::size_t>{1}));
  EXPECT_EQ(counties(false, 1), std::vector<std::size_t>{});  // Bravo: no line of its own
  // The line also names Aaa City, which is left out because it is no county.
  EXPECT_EQ(counties(true, 1), (std::vector<std::size_t>{0, 3}));  // Zzz City
  EXPECT_EQ(counties(true, 0), (std::vector<std::size_t>{3}));  // Aaa City
  EXPECT_TRUE(adjacency.CountiesAdjoin(3, 1));
  // The answer comes from the first county's own lines: Delta names Bravo, but Bravo has no line.
  // Nothing is mirrored on reading, so the file must give each border from both sides.
  EXPECT_FALSE(adjacency.CountiesAdjoin(1, 3));
  // Past the list: nothing.
  EXPECT_TRUE(adjacency.CountiesNextTo({false, 4}).empty());
  // Non-targets have indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_TRUE(adjacency.CountiesNextTo({true, 2}).empty());
  EXPECT_TRUE(adjacency.NonTargetsNextTo(9).empty());
  // A default-made Adjacency holds no places, and even index 0 is past its end.
  EXPECT_TRUE(Adjacency().CountiesNextTo({false, 0}).empty());
}

}  // namespace
}  // namespace countylog::testing
