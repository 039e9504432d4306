// The map's shapes file on arbitrary bytes: refused with a reason, or read (whole, or a part
// at a time as a map reads it) into shapes that the map then composes and draws; no read
// outside the bytes, no undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_view.h"
#include "commands/map/shapes_file.h"
#include "commands/map/svg_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace countylog;
  static const CountyList list = CountyList::Parse(
      "MS\tJackson\tcounty\t\nAL\tAutauga\tcounty\t\nAK\tSecond Judicial District\tcounty\tNome\n"
      "VA\tNorfolk City\tindependent-city\t\n");
  static const Adjacency adjacency = Adjacency::Parse("", list);
  static const CountyTally tally = TallyCounties(AwardLog({}, list, adjacency), AwardFilter{});
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Atlas atlas = DecodeShapes(bytes, list);
    for (std::string_view state : {"", "AK", "MS"}) DrawMapSvg(atlas.topology, ComposeMap(atlas, list, tally, state));
  } catch (const ShapesError&) {
  }
  // Read a part at a time, as a map reads it: one state's arcs, or the country drawn ahead; or
  // one state's shapes alone, as a book reads them.
  ShapesTable table;
  try {
    table = ReadShapesTable(bytes.substr(0, kShapesHeadBytes), size);
  } catch (const ShapesError&) {
    return 0;
  }
  using Arcs = ShapesPart::Arcs;
  const auto section = [&](const ShapesTag& tag) {
    return std::string(bytes.substr(table.at(tag).offset, table.at(tag).length));
  };
  for (const ShapesPart& part : {ShapesPart{Arcs::OneState, "AK"}, ShapesPart{Arcs::OneState, "MS"},
                                 ShapesPart{Arcs::StateAlone, "AK"}, ShapesPart{Arcs::StateAlone, "MS"},
                                 ShapesPart{Arcs::None, ""}}) {
    std::map<ShapesTag, std::string> sections;
    for (const ShapesTag& tag : SectionsOfPart(table, part)) sections[tag] = section(tag);
    Atlas atlas;
    try {
      atlas = DecodeShapes(sections, list, part);
    } catch (const ShapesError&) {
      continue;
    }
    if (part.arcs != Arcs::None) {
      DrawMapSvg(atlas.topology, ComposeMap(atlas, list, tally, part.state));
      continue;
    }
    for (const bool captions : {true, false}) {
      if (!table.contains(DrawnTag(captions))) continue;
      try {
        const DrawnCountry drawn = DrawnCountry::Read(section(DrawnTag(captions)), atlas.counties.size(), captions);
        MapDrawing drawing = ComposeMap(atlas, list, tally, "");
        drawing.captions = captions;
        DrawnCountrySvg(drawn, drawing).Write([](std::string_view) {});
      } catch (const ShapesError&) {
      }
    }
  }
  return 0;
}
