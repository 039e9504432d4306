// The map as SVG: one filled shape per atlas county, state borders drawn once over them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/map/drawn_country.h"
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
  // The XML declaration first; a page that holds the picture leaves it out.
  bool declaration = true;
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

// The whole country's paths drawn ahead (when the program is built) for a drawing of every
// shape of the atlas in its order, in the frame its captions give it.
DrawnCountry DrawCountryAhead(const Topology& topology, const MapDrawing& outline);

// The whole country's picture from its paths drawn ahead, the same document DrawMapSvg draws
// from the topology. All it needs is made first, so that once Write has begun nothing can fail
// but the writer. Both must outlive it; std::logic_error when they are not of one picture.
class DrawnCountrySvg {
 public:
  DrawnCountrySvg(const DrawnCountry& drawn, const MapDrawing& drawing);
  // The document in pieces of some tens of kilobytes, `before` and `after` it (a page's).
  void Write(const SvgWriter& write, std::string_view before = {}, std::string_view after = {}) const;

 private:
  const DrawnCountry& drawn_;
  const MapDrawing& drawing_;
  std::string head_, tail_;
};

// Text for XML content and attributes: markup characters as entities, control characters and
// bytes that are not UTF-8 as U+FFFD.
std::string XmlEscaped(std::string_view text);
void AppendXmlEscaped(std::string& out, std::string_view text);

}  // namespace countylog
