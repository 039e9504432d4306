// The shapes file the map reads: the build's file agrees with the TopoJSON it was made from,
// and a file that is not one is refused with what is wrong, whatever its bytes.
#include "commands/map/shapes_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/file_words.h"
#include "commands/map/map_view.h"
#include "commands/map/svg_map.h"
#include "commands/map/topojson.h"
#include "log/county_record.h"
#include "text.h"
#include "shapes_words.h"

namespace countylog {
namespace {

using testing::PutF64At;
using testing::PutU32At;
using testing::ReadBytes;

// Compares two atlases by value, so a failure names the shape or county that differs. An ASSERT
// here returns from this helper only; the calling test carries on with its next step.
void ExpectSameAtlas(const Atlas& a, const Atlas& b) {
  EXPECT_EQ(a.topology.arcs, b.topology.arcs);
  // Sizes are settled before the loops below, which index b by positions taken from a; a shorter b
  // would otherwise be read past its end.
  ASSERT_EQ(a.counties.size(), b.counties.size());
  ASSERT_EQ(a.states.size(), b.states.size());
  for (const char* collection : {"counties", "states"}) {
    // at() throws when a collection is missing, so a lost "states" fails the test rather than
    // comparing as empty.
    const auto& x = a.topology.objects.at(collection);
    const auto& y = b.topology.objects.at(collection);
    ASSERT_EQ(x.size(), y.size()) << collection;
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].id, y[i].id) << collection << " " << i;
      EXPECT_EQ(x[i].name, y[i].name) << x[i].id;
      EXPECT_EQ(x[i].polygons, y[i].polygons) << x[i].id;
    }
  }
  for (std::size_t i = 0; i < a.counties.size(); ++i) {
    const AtlasCounty& x = a.counties[i];
    const AtlasCounty& y = b.counties[i];
    EXPECT_EQ(x.geometry, y.geometry);
    EXPECT_EQ(x.fips, y.fips);
    EXPECT_EQ(x.state, y.state) << x.fips;
    EXPECT_EQ(x.name, y.name) << x.fips;
    EXPECT_EQ(x.kind, y.kind) << x.fips;
    EXPECT_EQ(x.index, y.index) << x.fips;
    EXPECT_EQ(x.alias, y.alias) << x.fips;
  }
  for (std::size_t i = 0; i < a.states.size(); ++i) {
    EXPECT_EQ(a.states[i].geometry, b.states[i].geometry);
    EXPECT_EQ(a.states[i].code, b.states[i].code);
    EXPECT_EQ(a.states[i].name, b.states[i].name);
  }
}

TEST(ShapesFile, TheBuildsFileIsTheShippedAtlasAsTheTopoJsonReaderReadsIt) {
  const CountyList list = CountyList::LoadDefault();
  const Atlas fromJson = TieAtlas(DecodeTopology(ReadBytes(COUNTYLOG_TOPOJSON_ATLAS)), list);
  // The same list ties both atlases, so a difference can come only from the two files or their
  // readers.
  const Atlas fromShapes = DecodeShapes(ReadBytes(AtlasPaths().back()), list);
  ExpectSameAtlas(fromJson, fromShapes);
  // Drawn alike, the whole country and a state alone.
  const Adjacency adjacency = Adjacency::LoadDefault(list);
  // No records go in, so no county is worked and the drawings differ only if the shapes or their
  // ties do.
  const CountyTally tally = TallyCounties(AwardLog({}, list, adjacency), AwardFilter{});
  for (const char* state : {"", "AK", "VA"}) {
    EXPECT_EQ(DrawMapSvg(fromJson.topology, ComposeMap(fromJson, list, tally, state)),
              DrawMapSvg(fromShapes.topology, ComposeMap(fromShapes, list, tally, state)))
        << state;
  }
}

// Each state's map from its shapes alone, as a book draws it, is its map from the whole atlas:
// every state, with some counties worked.
TEST(ShapesFile, EachStatesShapesAloneDrawItsMapAsTheWholeAtlasDoes) {
  const CountyList list = CountyList::LoadDefault();
  const Adjacency adjacency = Adjacency::LoadDefault(list);
  std::vector<CountyRecord> records;
  // Every third county of the list gets a record, places 0, 3, 6 and so on, so the maps have both
  // worked and unworked counties to tell apart.
  for (std::size_t c = 0; c < list.Counties().size(); c += 3) {
    // The reference is good only until the next emplace_back, which may move the records; it is
    // used within this one turn of the loop.
    CountyRecord& record = records.emplace_back();
    StoreFixed(record.county, StoredForm(list.Counties()[c]));
    record.SetBand(40);
  }
  const CountyTally tally = TallyCounties(AwardLog(records, list, adjacency), AwardFilter{});
  const std::string bytes = ReadBytes(AtlasPaths().back());
  const Atlas whole = DecodeShapes(bytes, list);
  // The table is read from the head of the file alone, with the full size passed beside it because
  // the sections it lists lie beyond those bytes.
  const ShapesTable table = ReadShapesTable(bytes.substr(0, kShapesHeadBytes), bytes.size());
  std::map<ShapesTag, std::string> sections;
  // Gathers the sections by tag, as a reader that fetches pieces of the file would. Offsets in the
  // table count from the start of the file, so they cut straight into bytes.
  for (const ShapesTag& tag : SectionsOfPart(table, ShapesPart{})) {
    sections[tag] = bytes.substr(table.at(tag).offset, table.at(tag).length);
  }
  for (const AtlasState& state : whole.states) {
    SCOPED_TRACE(state.code);
    // The same sections serve each state; only the part asked for changes from one turn to the
    // next.
    const Atlas alone = DecodeShapes(sections, list, ShapesPart{ShapesPart::Arcs::StateAlone, state.code});
    // ASSERT rather than EXPECT, since the next line dereferences this pointer.
    ASSERT_NE(alone.State(state.code), nullptr);
    EXPECT_EQ(alone.State(state.code)->name, state.name);
    // The drawings are compared and not the atlases, as a part read for one state need not hold
    // the same arcs and shapes as the whole.
    EXPECT_EQ(DrawMapSvg(alone.topology, ComposeMap(alone, list, tally, state.code)),
              DrawMapSvg(whole.topology, ComposeMap(whole, list, tally, state.code)));
  }
}

// A list of three, and an atlas of four counties (one the list does not know) and two states.
const CountyList& SmallList() {
  // The order matters to the tests below: Jackson is place 0 and Autauga place 1. Hinds is left
  // out on purpose, and Norfolk City is there as an independent city.
  static const CountyList list = CountyList::Parse(
      "MS\tJackson\tcounty\t\nAL\tAutauga\tcounty\t\nVA\tNorfolk City\tindependent-city\t\n");
  return list;
}

const Atlas& SmallAtlas() {
  // Arc points are steps from the one before, on a grid: arc 0 starts at (4,0), which is -10 + 4 *
  // 0.5 = -8 across and 20 down the other axis. A negative reference is an arc run backwards, -1
  // for arc 0, -2 for arc 1, -3 for arc 2. In all there are 3 arcs of 10 points, 11 arc
  // references, 8 rings, 7 polygons and 6 shapes, and the edits in the refusal test count on these
  // numbers.
  static const Atlas atlas = TieAtlas(DecodeTopology(R"({"type":"Topology",
    "transform":{"scale":[0.5,0.25],"translate":[-10,20]},
    "objects":{
      "counties":{"type":"GeometryCollection","geometries":[
        {"type":"Polygon","id":"28059","properties":{"name":"Jackson"},"arcs":[[0,1]]},
        {"type":"MultiPolygon","id":"01001","properties":{"name":"Autauga"},"arcs":[[[2,-2]],[[2],[-3]]]},
        {"type":"Polygon","id":"51710","properties":{"name":"Norfolk"},"arcs":[[2]]},
        {"type":"Polygon","id":"28049","properties":{"name":"Hinds"},"arcs":[[-1]]}]},
      "states":{"type":"GeometryCollection","geometries":[
        {"type":"Polygon","id":"28","properties":{"name":"Mississippi"},"arcs":[[0,2]]},
        {"type":"Polygon","id":"01","properties":{"name":"Alabama"},"arcs":[[-3]]}]}},
    "arcs":[[[4,0],[-4,0],[0,4],[4,0]],[[4,4],[0,-4]],[[4,4],[4,0],[0,-4],[-4,0]]]})"),
                                      SmallList());
  return atlas;
}

// The place of a section's entry in the table, and of its contents.
std::size_t EntryOf(const std::string& bytes, const char* tag) {
  // The head is 16 bytes with the section count at byte 12. Entries of 12 bytes follow: a tag of
  // four letters, an offset and a length.
  for (std::size_t at = 16; at < 16 + 12 * U32At(bytes, 12); at += 12) {
    if (bytes.compare(at, 4, tag) == 0) return at;
  }
  // A missing tag is recorded as a failure, and the 0 returned keeps the caller going with an
  // offset into the head.
  ADD_FAILURE() << "no " << tag;
  return 0;
}
std::size_t At(const std::string& bytes, const char* tag) { return U32At(bytes, EntryOf(bytes, tag) + 4); }

// The shape records: 4 bytes of count, then 38 bytes each.
std::size_t Shape(const std::string& bytes, std::size_t s) { return At(bytes, "SHPE") + 4 + 38 * s; }

TEST(ShapesFile, ReadsBackWhatWasWrittenAndPassesOverSectionsItDoesNotKnow) {
  const std::string bytes = EncodeShapes(SmallAtlas(), SmallList());
  ExpectSameAtlas(SmallAtlas(), DecodeShapes(bytes, SmallList()));
  // Hinds, fourth in the TopoJSON, is not in the small list. This and the next check make sure the
  // round trip covers counties without an ordinary match.
  EXPECT_EQ(SmallAtlas().counties[3].kind, MatchKind::Unmatched);
  EXPECT_EQ(SmallAtlas().counties[2].kind, MatchKind::NonTarget);

  // A section added in front of the others, of a kind this reader has never heard of.
  std::string more = bytes;
  const std::uint32_t sections = U32At(bytes, 12);
  std::string entry = "ADJC";
  entry.append(8, '\0');
  // The new entry goes at the end of the table, which pushes all section contents 12 bytes further
  // on.
  more.insert(16 + 12 * sections, entry);
  PutU32At(more, 12, sections + 1);
  // The old offsets are moved by those 12 bytes. The loop runs to the old count, so the new entry
  // is not touched.
  for (std::size_t at = 16; at < 16 + 12 * sections; at += 12) PutU32At(more, at + 4, U32At(more, at + 4) + 12);
  // The new section borrows the four bytes at 16, the first tag in the table, so it lies within
  // the file without any contents being added.
  PutU32At(more, 16 + 12 * sections + 4, 16);
  PutU32At(more, 16 + 12 * sections + 8, 4);
  ExpectSameAtlas(SmallAtlas(), DecodeShapes(more, SmallList()));
}

TEST(ShapesFile, RefusesAFileThatIsNotOneSayingWhatIsWrong) {
  // Each case spoils its own copy of this file, so one edit is answered by one message.
  const std::string good = EncodeShapes(SmallAtlas(), SmallList());
  using Edit = void (*)(std::string&);
  // Count words are followed by bounds, one more than the count. RING has 8 rings, so 9 bounds:
  // word 8 after the count is the last bound and word 9 the first arc reference. In ARCS the
  // bounds are 0, 4, 6, 10, so putting 9 in the second makes the third, 6, out of order. Values
  // near 2^32 are there for sums that would wrap: an offset of 16 or more plus 0xFFFFFFF0 comes
  // out small in 32 bits.
  const struct {
    // Within a shape record the id takes the five bytes from 24, padded with spaces for a state,
    // and the kind is byte 29. The words at 30 and 34 tie the shape to the list, so changing
    // either for Jackson is refused.
    Edit edit;
    // A part of the message is enough, since it is looked for inside what().
    const char* says;
  } cases[] = {
      {[](std::string& b) { b[0] = 'X'; }, "not a shapes file"},
      {[](std::string& b) { b.resize(15); }, "not a shapes file"},
      {[](std::string& b) { PutU32At(b, 8, 2); }, "version 2, not 1"},
      {[](std::string& b) { PutU32At(b, 12, 65); }, "the section table runs past the end"},
      {[](std::string& b) { PutU32At(b, 12, 0xFFFFFFFF); }, "the section table runs past the end"},
      {[](std::string& b) { PutU32At(b, EntryOf(b, "ARCS") + 4, 0xFFFFFFFF); }, "section ARCS runs past the end"},
      {[](std::string& b) { PutU32At(b, EntryOf(b, "TEXT") + 8, 0xFFFFFFF0); }, "section TEXT runs past the end"},
      {[](std::string& b) { b.resize(b.size() - 1); }, "section TEXT runs past the end"},
      {[](std::string& b) { b[EntryOf(b, "XFRM") + 3] = 'N'; }, "no section XFRM"},
      {[](std::string& b) { b.replace(EntryOf(b, "RING"), 4, "ARCS"); }, "section ARCS is there twice"},
      {[](std::string& b) { PutF64At(b, At(b, "XFRM"), std::numeric_limits<double>::quiet_NaN()); },
       "the transform is not finite"},
      {[](std::string& b) { PutF64At(b, At(b, "XFRM") + 16, 2e9); }, "arc 0 reaches past"},
      {[](std::string& b) { PutU32At(b, At(b, "ARCS"), 0x7FFFFFFF); }, "too short for its 2147483647 entries"},
      {[](std::string& b) { PutU32At(b, At(b, "ARCS"), 0xFFFFFFFF); }, "too short for its 4294967295 entries"},
      {[](std::string& b) { PutU32At(b, At(b, "ARCS") + 8, 0); }, "arc 0 has no points"},
      {[](std::string& b) { PutU32At(b, At(b, "ARCS") + 8, 9); }, "bounds are out of order at 2"},
      {[](std::string& b) { PutU32At(b, At(b, "ARCS") + 4, 1); }, "bounds are out of order at 0"},
      {[](std::string& b) { PutU32At(b, At(b, "ARCS") + 16, 11); }, "does not hold its 11 points"},
      {[](std::string& b) { PutU32At(b, At(b, "RING") + 4 + 4 * 9, 3); }, "arc reference 3 is past the 3 arcs"},
      {[](std::string& b) { PutU32At(b, At(b, "RING") + 4 + 4 * 9, 0x80000000); },
       "arc reference -2147483648 is past the 3 arcs"},
      {[](std::string& b) { PutU32At(b, At(b, "RING") + 4 + 4 * 8, 99); }, "does not hold its 99 arc references"},
      {[](std::string& b) { PutU32At(b, At(b, "POLY"), 5); }, "the polygons section has bytes past its bounds"},
      {[](std::string& b) { PutU32At(b, At(b, "POLY") + 4 + 4 * 7, 9); }, "the polygons do not hold the rings"},
      {[](std::string& b) { PutU32At(b, Shape(b, 1) + 4, 99); }, "shape 1 names polygons past the last"},
      {[](std::string& b) { PutU32At(b, Shape(b, 1) + 8, 0xFFFFFFFF); }, "shape 1's name runs past the names"},
      {[](std::string& b) { PutU32At(b, Shape(b, 1) + 20, 0xFFFFFFFF); }, "shape 1's name runs past the names"},
      {[](std::string& b) { b[Shape(b, 0) + 29] = 3; }, "shape 0 is of no kind 3"},
      {[](std::string& b) { b[Shape(b, 0) + 28] = 'x'; }, "county id '2805x' is no county code"},
      {[](std::string& b) { b.replace(Shape(b, 0) + 24, 2, "99"); }, "county id '99059' is no county code"},
      {[](std::string& b) { b.replace(Shape(b, 4) + 24, 2, "99"); }, "state id '99   ' is no state"},
      {[](std::string& b) { b[Shape(b, 4) + 28] = '1'; }, "state id '28  1' is no state"},
      {[](std::string& b) { b[Shape(b, 0) + 29] = 1; }, "shape 28059 is drawn for Jackson, MS, which is no place of the list"},
      {[](std::string& b) { PutU32At(b, Shape(b, 0) + 30, 1); }, "shape 28059 is drawn for Jackson, MS, which is no county"},
      {[](std::string& b) { PutU32At(b, Shape(b, 0) + 30, 0xFFFFFFFF); }, "shape 28059 is drawn for Jackson, MS, which is no county"},
      {[](std::string& b) { PutU32At(b, Shape(b, 0) + 34, 0); }, "shape 28059 is drawn for Jackson, MS, which is no county"},
      {[](std::string& b) { PutU32At(b, Shape(b, 0) + 34, 0x80000000); }, "shape 28059 is drawn for Jackson, MS, which is no county"},
      {[](std::string& b) { PutU32At(b, At(b, "CNTY") + 4, 7); }, "section CNTY names shapes past the 6"},
      {[](std::string& b) { PutU32At(b, At(b, "STAT"), 7); }, "section STAT names shapes past the 6"},
      {[](std::string& b) { PutU32At(b, EntryOf(b, "STAT") + 8, 4); }, "section STAT is not a range of shapes"},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.edit(bytes);
    try {
      DecodeShapes(bytes, SmallList());
      // Reached only when the spoiled file was accepted. An exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << "taken; expected: " << c.says;
    } catch (const ShapesError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << "expected: " << c.says << "\ngot: " << error.what();
    }
  }
  // Tied to a county the list does not hold.
  const CountyList other = CountyList::Parse("AL\tAutauga\tcounty\t\nVA\tNorfolk City\tindependent-city\t\n");
  // The inner catch checks the exact message and throws again, so EXPECT_THROW still sees the
  // exception; if nothing is thrown, the outer check fails.
  EXPECT_THROW(
      {
        try {
          DecodeShapes(good, other);
        } catch (const ShapesError& error) {
          EXPECT_STREQ(error.what(), "shape 28059 is drawn for Jackson, MS, which is no county of the list");
          throw;
        }
      },
      ShapesError);
}

TEST(ShapesFile, EveryCutIsRefusedAndNoChangedByteReachesPastTheFile) {
  const std::string good = EncodeShapes(SmallAtlas(), SmallList());
  // Lengths from 0, the empty file, to one byte short of the whole.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_THROW(DecodeShapes(good.substr(0, n), SmallList()), ShapesError) << n;
  }
  // Each byte changed three ways: read or refused, never outside the bytes (ASan).
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int value : {0x00, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(value);
      // Nothing is expected of the outcome: a changed byte may equal the old one or still make a
      // readable file. Only an exception other than ShapesError, or a bad read, fails.
      try {
        DecodeShapes(bytes, SmallList());
      } catch (const ShapesError&) {
      }
    }
  }
}

TEST(ShapesFile, AnAtlasOffItsOwnGridIsNotWritten) {
  Atlas atlas = SmallAtlas();
  // With the scale at 0.5005 a point at -8 falls at 2 / 0.5005, about 3.996 steps, no whole
  // number, so it cannot be stored as a grid position.
  atlas.topology.quantization.scale[0] *= 1.001;  // the positions no longer on its grid
  EXPECT_THROW(EncodeShapes(atlas, SmallList()), ShapesError);
  // Starts again from a fresh copy, so the missing grid is the only thing wrong in the second
  // check.
  atlas = SmallAtlas();
  atlas.topology.quantization.present = false;
  EXPECT_THROW(EncodeShapes(atlas, SmallList()), ShapesError);
}

}  // namespace
}  // namespace countylog
