// The whole country drawn ahead when the program is built: the very document drawn from the
// arcs, in the frames of the picture and of the page; its bytes read back only as written; and
// the shapes file read no further than a map draws from.
#include "commands/map/drawn_country.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_view.h"
#include "commands/map/file_words.h"
#include "commands/map/shapes_file.h"
#include "commands/map/svg_map.h"
#include "commands/map/topojson.h"
#include "fault_system_calls.h"
#include "shapes_words.h"
#include "log/county_record.h"
#include "text.h"

namespace countylog {
namespace {

using testing::PutF64At;
using testing::PutU32At;
using testing::ReadBytes;
using testing::TempDirectory;
using testing::WriteBytes;

// The shapes' paths as a cursor gives them, each its pieces joined.
std::vector<std::string> ShapePaths(const DrawnCountry& drawn) {
  std::vector<std::string> paths(drawn.Shapes());
  DrawnCountry::Cursor cursor(drawn);
  for (std::string& path : paths) cursor.Next([&path](std::string_view piece) { path += piece; });
  return paths;
}


TEST(DrawnCountry, ReadsBackWhatWasWrittenAndRefusesWhatIsNotOne) {
  // 34 bytes of path data: two blocks of sixteen and two bytes past them.
  const DrawnCountry drawn(false, 687.5, {"M1 2l3 4z", "", "m-1.5.5z"}, "M0 0l1 1", "M5 5l-1-1");
  const DrawnCountry back = DrawnCountry::Read(drawn.Bytes(), 3, false);
  EXPECT_FALSE(back.Captions());
  EXPECT_EQ(back.MapHeight(), 687.5);
  EXPECT_EQ(ShapePaths(back), (std::vector<std::string>{"M1 2l3 4z", "", "m-1.5.5z"}));
  EXPECT_EQ(back.Districts(), "M0 0l1 1");
  EXPECT_EQ(back.States(), "M5 5l-1-1");

  const std::string& good = drawn.Bytes();
  const std::size_t text = good.size() - 34;  // after the height, the count and five ends
  ASSERT_EQ(text, 12u + 5 * 4);
  using Edit = void (*)(std::string&);
  const struct {
    Edit edit;
    std::size_t shapes;
    const char* says;
  } cases[] = {
      {[](std::string& b) { b.resize(11); }, 3, "too short"},
      {[](std::string& b) { b.resize(12 + 4 * 4); }, 3, "too short"},
      {[](std::string& b) { PutF64At(b, 0, std::numeric_limits<double>::quiet_NaN()); }, 3, "off the page"},
      {[](std::string& b) { PutF64At(b, 0, -1); }, 3, "off the page"},
      {[](std::string& b) { PutF64At(b, 0, 1e300); }, 3, "off the page"},
      {[](std::string& b) { PutU32At(b, 8, 6); }, 3, "has 6 paths, not 5"},
      {[](std::string& b) { PutU32At(b, 8, 0xFFFFFFFF); }, 3, "has 4294967295 paths, not 5"},
      {[](std::string& b) { PutU32At(b, 12, 10); }, 3, "out of order at 1"},
      {[](std::string& b) { PutU32At(b, 28, 35); }, 3, "does not hold its 35 bytes"},
      {[](std::string& b) { b += 'z'; }, 3, "does not hold its 34 bytes"},
      {[](std::string& b) { b.resize(b.size() - 1); }, 3, "does not hold its 34 bytes"},
      {[](std::string&) {}, 4, "has 5 paths, not 6"},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.edit(bytes);
    try {
      DrawnCountry::Read(bytes, c.shapes, false);
      ADD_FAILURE() << "taken; expected: " << c.says;
    } catch (const ShapesError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << "expected: " << c.says << "\ngot: " << error.what();
    }
  }
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_THROW(DrawnCountry::Read(good.substr(0, n), 3, false), ShapesError) << n;
  }
  // At every place, in the blocks and past them: a byte of path data is taken, any other is
  // refused, the ones beside the taken ranges too.
  const std::string pathBytes = " -.0123456789Mmlz";
  for (std::size_t at = text; at < good.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(value);
      const bool taken = value != 0 && pathBytes.find(static_cast<char>(value)) != std::string::npos;
      if (taken) {
        EXPECT_NO_THROW(DrawnCountry::Read(bytes, 3, false)) << at << " " << value;
      } else {
        EXPECT_THROW(DrawnCountry::Read(bytes, 3, false), ShapesError) << at << " " << value;
      }
    }
  }
}

const CountyList& List() {
  static const CountyList list = CountyList::LoadDefault();
  return list;
}

const Atlas& JsonAtlas() {
  static const Atlas atlas = TieAtlas(DecodeTopology(ReadBytes(COUNTYLOG_TOPOJSON_ATLAS)), List());
  return atlas;
}

// Counties worked, one claimed through a city that is no target, a borough, a text of none.
const CountyTally& Tally() {
  static const CountyTally tally = [] {
    const Adjacency adjacency = Adjacency::LoadDefault(List());
    std::vector<CountyRecord> records;
    for (const char* county : {"JACKSON-MS", "JACKSON-MS", "NOME-AK", "NORFOLK CITY-VA", "KING-WA",
                               "X<&>-TX", "DONA ANA-NM"}) {
      CountyRecord record{};
      StoreFixed(record.county, county);
      records.push_back(record);
    }
    return TallyCounties(AwardLog(records, List(), adjacency), AwardFilter{});
  }();
  return tally;
}

DrawnCountry DrawnFromJson(bool captions) {
  MapDrawing outline = MapOutline(JsonAtlas(), "");
  outline.captions = captions;
  return DrawCountryAhead(JsonAtlas().topology, outline);
}

MapDrawing CountryDrawing(const Atlas& atlas, bool captions) {
  MapDrawing drawing = ComposeMap(atlas, List(), Tally(), "");
  drawing.captions = captions;
  drawing.declaration = captions;
  return drawing;
}

TEST(DrawnCountrySvg, IsTheDocumentDrawnFromTheArcsInThePicturesFrameAndInThePages) {
  for (const bool captions : {true, false}) {
    SCOPED_TRACE(captions ? "picture" : "page");
    const DrawnCountry drawn = DrawnFromJson(captions);
    const MapDrawing drawing = CountryDrawing(JsonAtlas(), captions);
    std::string document;
    std::size_t pieces = 0, largest = 0;
    DrawnCountrySvg(drawn, drawing).Write(
        [&](std::string_view piece) {
          document += piece;
          ++pieces;
          largest = std::max(largest, piece.size());
        },
        "<p>", "</p>");
    const std::string fromArcs = DrawMapSvg(JsonAtlas().topology, drawing);
    EXPECT_EQ(document.starts_with("<p><?xml"), captions);
    EXPECT_TRUE(document == "<p>" + fromArcs + "</p>")
        << document.size() << " bytes against " << fromArcs.size() + 7;
    // Handed on a piece at a time, none of them the whole.
    EXPECT_GT(pieces, 4u);
    EXPECT_LE(largest, 128u << 10);
  }
  // Not the picture it was drawn for: the other frame, or one state's map.
  const DrawnCountry picture = DrawnFromJson(true);
  EXPECT_THROW(DrawnCountrySvg(picture, CountryDrawing(JsonAtlas(), false)), std::logic_error);
  EXPECT_THROW(DrawnCountrySvg(picture, ComposeMap(JsonAtlas(), List(), Tally(), "VA")), std::logic_error);
}

std::size_t PointsRead(const Topology& topology) {
  std::size_t points = 0;
  for (std::size_t a = 0; a < topology.arcs.size(); ++a) points += topology.arcs[a].size();
  return points;
}

TEST(LoadMapAtlas, ReadsNoMoreThanTheMapDrawsFromAndTheSameShapes) {
  PosixSystemCalls system;
  const std::vector<std::string> built = {AtlasPaths().back()};
  // The country: no arcs at all, drawn ahead as the TopoJSON draws it, in each frame.
  for (const bool captions : {true, false}) {
    const Atlas atlas = LoadMapAtlas(List(), system, built, "", captions);
    ASSERT_TRUE(atlas.drawnAhead.has_value());
    EXPECT_TRUE(atlas.topology.objects.empty());
    EXPECT_EQ(PointsRead(atlas.topology), 0u);
    EXPECT_TRUE(atlas.drawnAhead->Bytes() == DrawnFromJson(captions).Bytes()) << captions;
    // Read from the file a piece at a time as it is written, each path whole across pieces.
    EXPECT_TRUE(ShapePaths(*atlas.drawnAhead) == ShapePaths(DrawnFromJson(captions))) << captions;
    ASSERT_EQ(atlas.counties.size(), JsonAtlas().counties.size());
    for (std::size_t i = 0; i < atlas.counties.size(); ++i) {
      const AtlasCounty& x = atlas.counties[i];
      const AtlasCounty& y = JsonAtlas().counties[i];
      EXPECT_TRUE(x.fips == y.fips && x.state == y.state && x.name == y.name && x.kind == y.kind &&
                  x.index == y.index && x.alias == y.alias)
          << y.fips;
    }
    ASSERT_EQ(atlas.states.size(), JsonAtlas().states.size());
    EXPECT_EQ(atlas.states.back().name, JsonAtlas().states.back().name);
  }
  // One state: its map as the whole atlas draws it, from a small part of the points.
  const std::size_t allPoints = PointsRead(JsonAtlas().topology);
  for (const char* state : {"AK", "VA", "HI", "RI"}) {
    SCOPED_TRACE(state);
    const Atlas atlas = LoadMapAtlas(List(), system, built, state, true);
    EXPECT_FALSE(atlas.drawnAhead.has_value());
    EXPECT_TRUE(DrawMapSvg(atlas.topology, ComposeMap(atlas, List(), Tally(), state)) ==
                DrawMapSvg(JsonAtlas().topology, ComposeMap(JsonAtlas(), List(), Tally(), state)));
    EXPECT_LT(PointsRead(atlas.topology), allPoints / 5);
  }
  // A shapes file without the country drawn ahead: the country drawn from its arcs.
  TempDirectory dir;
  WriteBytes(dir / "plain", EncodeShapes(JsonAtlas(), List()));
  const Atlas plain = LoadMapAtlas(List(), system, {(dir / "plain").string()}, "", true);
  EXPECT_FALSE(plain.drawnAhead.has_value());
  EXPECT_TRUE(DrawMapSvg(plain.topology, CountryDrawing(plain, true)) ==
              DrawMapSvg(JsonAtlas().topology, CountryDrawing(JsonAtlas(), true)));
}

TEST(LoadMapAtlas, AFileThatCannotBeReadOrIsDamagedOrShrinksIsNamed) {
  TempDirectory dir;
  const std::string path = (dir / "shapes").string();
  std::filesystem::copy_file(AtlasPaths().back(), path);
  const auto says = [&](SystemCalls& system, const std::vector<std::string>& paths, std::string_view state) {
    try {
      LoadMapAtlas(List(), system, paths, state, true);
      return std::string("taken");
    } catch (const CommandFailure& failure) {
      return std::string(failure.what());
    }
  };
  PosixSystemCalls posix;
  const std::string absent = (dir / "absent").string();
  EXPECT_EQ(says(posix, {absent, path}, ""), "taken");
  EXPECT_EQ(says(posix, {absent}, ""), "the county shapes are missing (looked for " + absent + ")");
  EXPECT_EQ(says(posix, {dir.Path().string()}, ""), dir.Path().string() + ": Is a directory");
  testing::FaultSystemCalls failing;
  failing.FailCall(testing::CallKind::Pread, 3, EIO);
  EXPECT_EQ(says(failing, {path}, "MS"), path + ": Input/output error");
  // Cut short after it was opened, while its sections are read.
  for (const char* state : {"", "MS"}) {
    testing::FaultSystemCalls shrinking;
    shrinking.AddRule([&](const testing::Call& call) -> std::optional<testing::Fault> {
      if (call.kind == testing::CallKind::Pread && call.kindIndex == 2) std::filesystem::resize_file(path, 2000);
      return std::nullopt;
    });
    EXPECT_TRUE(says(shrinking, {path}, state).starts_with("the county shapes " + path + " are damaged: section "))
        << says(shrinking, {path}, state);
    std::filesystem::remove(path);
    std::filesystem::copy_file(AtlasPaths().back(), path);
  }
  // Path data that would end its attribute.
  std::vector<std::string> paths(JsonAtlas().counties.size());
  paths[7] = "M1 1\"/><script/>";
  WriteBytes(path, EncodeShapes(JsonAtlas(), List(), {DrawnCountry(true, 600, paths, "", "")}));
  EXPECT_EQ(says(posix, {path}, ""),
            "the county shapes " + path + " are damaged: the country drawn ahead holds what is no path");
  EXPECT_EQ(says(posix, {path}, "VA"), "taken");  // a state's map draws from the arcs

  // Changed after it was read for the map, while the country drawn ahead is read from it.
  const auto writes = [&](const std::function<void()>& change) {
    std::filesystem::remove(path);
    std::filesystem::copy_file(AtlasPaths().back(), path);
    const Atlas atlas = LoadMapAtlas(List(), posix, {path}, "", true);
    MapDrawing drawing = ComposeMap(atlas, List(), Tally(), "");
    const DrawnCountrySvg svg(*atlas.drawnAhead, drawing);
    change();
    try {
      svg.Write([](std::string_view) {});
      return std::string("written");
    } catch (const CommandFailure& failure) {
      return std::string(failure.what());
    }
  };
  const std::string head = "the county shapes " + path + " are damaged: the country drawn ahead ";
  EXPECT_EQ(writes([] {}), "written");
  // A hundred thousand bytes into the shapes' paths: past the first piece read.
  const auto dataAt = [&] {
    const std::string bytes = ReadBytes(path);
    const ShapesSpan span = ReadShapesTable(bytes.substr(0, kShapesHeadBytes), bytes.size()).at(DrawnTag(true));
    return span.offset + DrawnCountry::HeadSize(JsonAtlas().counties.size()) + 100'000;
  };
  EXPECT_EQ(writes([&] { std::filesystem::resize_file(path, dataAt()); }), head + "runs past the end");
  EXPECT_EQ(writes([&] {
              std::string bytes = ReadBytes(path);
              bytes[dataAt()] = '<';
              WriteBytes(path, bytes);
            }),
            head + "changed as it was read");
}

}  // namespace
}  // namespace countylog
