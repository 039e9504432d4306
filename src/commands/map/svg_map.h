// The map as SVG: one filled shape per atlas county, state borders drawn once over them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/map/topojson.h"

namespace countylog {

enum class CountyFill { Worked, Needed, NonTarget };

struct MapShape {
  std::size_t geometry = 0;  // its place in the topology's "counties" collection
  std::string id;            // the shape's FIPS code, its element id
  CountyFill fill = CountyFill::Needed;
  std::string tooltip;       // UTF-8; escaped when written
  std::string label;         // written on the shape where it fits, on a one-state map
  std::string shortLabel;    // tried where the label fits nowhere; empty for none
};

// A name for several shapes together (an Alaska judicial district over its boroughs), written
// on the largest piece it fits in, in place of that shape's own name.
struct GroupLabel {
  std::vector<std::string> texts;   // the name, then shorter forms to try when it fits nowhere
  std::vector<std::size_t> shapes;  // places in MapDrawing::shapes
};

struct MapDrawing {
  std::string title;
  std::string subtitle;
  std::vector<MapShape> shapes;
  std::vector<std::size_t> borderStates;  // places in the "states" collection to outline
  std::vector<int> districtArcs;          // arcs between Alaska's judicial districts
  std::vector<GroupLabel> groupLabels;
  bool labels = false;
  // The title, subtitle and legend drawn in the picture; a page that writes its own leaves
  // them out.
  bool captions = true;
  int worked = 0;
  int needed = 0;
  int nonTargets = 0;
};

// A whole SVG document; the view fits the drawn shapes.
std::string DrawMapSvg(const Topology& topology, const MapDrawing& drawing);
// The same document given to `write` in pieces of some tens of kilobytes, in order, so that a
// caller that writes a file holds no more of it than a piece.
using SvgWriter = std::function<void(std::string_view piece)>;
void DrawMapSvg(const Topology& topology, const MapDrawing& drawing, const SvgWriter& write);

// Text for XML content and attributes: markup characters as entities, control characters and
// bytes that are not UTF-8 as U+FFFD.
std::string XmlEscaped(std::string_view text);

}  // namespace countylog
