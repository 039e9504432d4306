// Writes the map's shapes file: the shipped TopoJSON atlas read with the program's own reader,
// each county shape tied to the award's list, the whole country drawn ahead in the frames of
// its picture and of its page, then read back and compared before it is kept.
//   countylog_make_shapes ATLAS.json LIST.tsv OUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "build_step.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/commands.h"
#include "commands/data_file.h"
#include "commands/map/atlas.h"
#include "commands/map/map_view.h"
#include "commands/map/shapes_file.h"
#include "commands/map/svg_map.h"
#include "commands/map/topojson.h"
#include "log/system_calls.h"

namespace countylog {
namespace {

// Counties and states are compared by position, so both atlases must list them in the same order.
// The geometry positions are followed, not compared: shapes may lie in another order and still
// count as the same when their polygons match. Sizes are checked first because the loops index
// both atlases up to the first one's size.
bool SameAtlas(const Atlas& a, const Atlas& b) {
  if (a.topology.arcs != b.topology.arcs || a.counties.size() != b.counties.size() ||
      a.states.size() != b.states.size()) {
    return false;
  }
  const auto& shapesA = a.topology.objects.at("counties");
  const auto& shapesB = b.topology.objects.at("counties");
  for (std::size_t i = 0; i < a.counties.size(); ++i) {
    const AtlasCounty& x = a.counties[i];
    const AtlasCounty& y = b.counties[i];
    if (x.fips != y.fips || x.name != y.name || x.kind != y.kind || x.index != y.index ||
        x.alias != y.alias ||
        shapesA[x.geometry].polygons != shapesB[y.geometry].polygons) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.states.size(); ++i) {
    if (a.states[i].code != b.states[i].code || a.states[i].name != b.states[i].name ||
        a.topology.objects.at("states")[a.states[i].geometry].polygons !=
            b.topology.objects.at("states")[b.states[i].geometry].polygons) {
      return false;
    }
  }
  return true;
}

// The country drawn ahead as the file gives it back, for a map read without its arcs.
bool SameDrawn(const std::string& bytes, const CountyList& list, const DrawnCountry& drawn) {
  const ShapesTable table = ReadShapesTable(std::string_view(bytes).substr(0, kShapesHeadBytes), bytes.size());
  const ShapesPart part{ShapesPart::Arcs::None, ""};
  std::map<ShapesTag, std::string> sections;
  // Just the sections this part asks for are cut out and handed to the decoder, so the check fails
  // if decoding without arcs needs another one.
  for (const ShapesTag& each : SectionsOfPart(table, part)) {
    sections[each] = bytes.substr(table.at(each).offset, table.at(each).length);
  }
  const Atlas read = DecodeShapes(sections, list, part);
  // The captions setting picks the section, so each drawing is compared with its own.
  const ShapesSpan span = table.at(DrawnTag(drawn.Captions()));
  // The county count comes from the atlas just decoded, not from the one that was drawn.
  return DrawnCountry::Read(bytes.substr(span.offset, span.length), read.counties.size(), drawn.Captions())
             .Bytes() == drawn.Bytes();
}

int Make(const std::string& atlasPath, const std::string& listPath, const std::string& out) {
  PosixSystemCalls system;
  const CountyList list = CountyList::LoadFile(system, listPath);
  const DataFile json = ReadDataFile(system, {atlasPath}, kAtlasFile);
  Atlas atlas;
  // Only a TopologyError is turned into a message about a damaged atlas; other exceptions go on to
  // the caller.
  try {
    atlas = TieAtlas(DecodeTopology(json.bytes), list);
  } catch (const TopologyError& error) {
    throw CommandFailure(DamagedMessage(kAtlasFile, atlasPath, error.what()));
  }
  // An empty string means no county is uncovered; otherwise the text becomes the detail of the
  // message.
  if (const std::string uncovered = UncoveredCounties(atlas, list); !uncovered.empty()) {
    throw CommandFailure(DamagedMessage(kAtlasFile, atlasPath, uncovered));
  }
  std::vector<DrawnCountry> drawn;
  // The two drawings differ only in captions, the setting by which SameDrawn later finds each
  // one's section.
  for (const bool captions : {true, false}) {
    MapDrawing outline = MapOutline(atlas, "");
    outline.captions = captions;
    drawn.push_back(DrawCountryAhead(atlas.topology, outline));
  }
  const std::string bytes = EncodeShapes(atlas, list, drawn);
  // This check and the next work on the encoded bytes in memory. Either one throws before
  // KeepMadeFile is reached, so bytes that do not read back the same are not handed on.
  if (!SameAtlas(atlas, DecodeShapes(bytes, list))) {
    throw CommandFailure(out + ": the shapes read back are not the atlas's");
  }
  for (const DrawnCountry& country : drawn) {
    if (!SameDrawn(bytes, list, country)) {
      throw CommandFailure(out + ": the country drawn ahead read back is not the one drawn");
    }
  }
  return KeepMadeFile(out, bytes);
}

}  // namespace
}  // namespace countylog

int main(int argc, char** argv) {
  return countylog::RunBuildStep(argc, argv, "ATLAS.json LIST.tsv OUT", countylog::Make);
}
