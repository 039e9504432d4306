#include "commands/map/svg_map.h"

#include "commands/record_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <stdexcept>

namespace countylog {
namespace {

constexpr double kPageWidth = 1000;
constexpr double kMargin = 10;
constexpr double kHeader = 64;
constexpr double kFooter = 40;
constexpr double kMaxMapHeight = 700;

// Coordinates are written in tenths of a page unit, the finest step the picture needs.
struct Tenths {
  long x = 0;
  long y = 0;
  bool operator==(const Tenths&) const = default;
};

struct Frame {
  double scale = 1;
  double offsetX = 0;
  double offsetY = 0;
  MapPoint Page(MapPoint p) const { return {p.x * scale + offsetX, p.y * scale + offsetY}; }
  Tenths Grid(MapPoint p) const {
    MapPoint q = Page(p);
    // A border far off the page (a shape of the plane's width beside one of no size) is kept
    // far off, within what the differences between points can hold.
    constexpr double kFarOff = 1e12;
    return {std::lround(std::clamp(q.x, -kFarOff, kFarOff) * 10),
            std::lround(std::clamp(q.y, -kFarOff, kFarOff) * 10)};
  }
};

void AppendTenths(std::string& out, long value) {
  char buffer[32];
  char* end = buffer;
  const long whole = value / 10;
  long tenth = value % 10;
  if (tenth < 0) tenth = -tenth;
  if (value < 0 && whole == 0) *end++ = '-';  // -0.5: the sign a zero whole part loses
  if (tenth == 0 || whole != 0) end = std::to_chars(end, buffer + sizeof buffer, whole).ptr;
  if (tenth != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + tenth);
  }
  // A minus sign separates two numbers by itself.
  if (!out.empty() && buffer[0] != '-') {
    char last = out.back();
    if ((last >= '0' && last <= '9') || last == '.') out += ' ';
  }
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendPair(std::string& out, long x, long y) {
  AppendTenths(out, x);
  AppendTenths(out, y);
}

std::string Fixed(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

// One ring as a subpath: absolute start for the first, relative to the last start after it.
void AppendRing(std::string& d, const std::vector<Tenths>& ring, Tenths& pen, bool first) {
  if (ring.empty()) return;
  if (first) {
    d += 'M';
    AppendPair(d, ring[0].x, ring[0].y);
  } else {
    d += 'm';
    AppendPair(d, ring[0].x - pen.x, ring[0].y - pen.y);
  }
  if (ring.size() > 1) {
    d += 'l';
    for (std::size_t i = 1; i < ring.size(); ++i) {
      AppendPair(d, ring[i].x - ring[i - 1].x, ring[i].y - ring[i - 1].y);
    }
  }
  d += 'z';
  pen = ring[0];
}

// A ring closes on its first point, which it need not repeat; an arc is left open.
enum class PathEnds { Open, Closed };

// The points on the page's grid, each repeat dropped, into `grid` (its old contents go).
void OnGrid(const Frame& frame, std::span<const MapPoint> points, PathEnds ends,
            std::vector<Tenths>& grid) {
  grid.clear();
  for (const MapPoint& p : points) {
    Tenths t = frame.Grid(p);
    if (grid.empty() || !(grid.back() == t)) grid.push_back(t);
  }
  if (ends == PathEnds::Closed && grid.size() > 1 && grid.front() == grid.back()) grid.pop_back();
}

double RingArea(const std::vector<MapPoint>& ring) {
  double twice = 0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    twice += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
  }
  return std::abs(twice) / 2;
}

// Where a name fits: the widest stretch inside the polygon along a few horizontal lines,
// with room above and below for the letters.
struct LabelPlace {
  bool found = false;
  MapPoint at;
  double width = 0;
};

// The line the rings are crossed along: a row at y = `at`, or a column at x = `at`.
enum class Along { Row, Column };

std::vector<double> Crossings(const std::vector<std::vector<MapPoint>>& rings, Along along, double at) {
  const bool vertical = along == Along::Column;
  std::vector<double> hits;
  for (const auto& ring : rings) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      MapPoint a = ring[j];
      MapPoint b = ring[i];
      if (vertical) {
        std::swap(a.x, a.y);
        std::swap(b.x, b.y);
      }
      if ((a.y > at) != (b.y > at)) hits.push_back(a.x + (at - a.y) * (b.x - a.x) / (b.y - a.y));
    }
  }
  std::sort(hits.begin(), hits.end());
  return hits;
}

// The stretch [lo, hi] of the row at y inside the rings that holds x; false when x is outside.
bool StretchAround(const std::vector<std::vector<MapPoint>>& rings, double y, double x,
                   double& lo, double& hi) {
  auto hits = Crossings(rings, Along::Row, y);
  for (std::size_t i = 0; i + 1 < hits.size(); i += 2) {
    if (hits[i] <= x && x <= hits[i + 1]) {
      lo = hits[i];
      hi = hits[i + 1];
      return true;
    }
  }
  return false;
}

// The widest place where a box of the given size lies wholly inside the rings: its middle row
// and the rows across its height all hold it, so no letter crosses the county's edge.
LabelPlace FindLabelPlace(const std::vector<std::vector<MapPoint>>& rings, double width,
                          double height) {
  LabelPlace best;
  double top = std::numeric_limits<double>::max();
  double bottom = std::numeric_limits<double>::lowest();
  for (const auto& ring : rings) {
    for (const MapPoint& p : ring) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  }
  constexpr int kLines = 15;
  constexpr int kRowsAcross = 6;  // rows checked from the box's top to its bottom
  for (int line = 1; line <= kLines; ++line) {
    double y = top + (bottom - top) * line / (kLines + 1);
    auto hits = Crossings(rings, Along::Row, y);
    for (std::size_t i = 0; i + 1 < hits.size(); i += 2) {
      double lo = hits[i];
      double hi = hits[i + 1];
      bool inside = hi - lo >= width;
      for (int k = 0; inside && k <= kRowsAcross; ++k) {
        double row = y - height / 2 + height * k / kRowsAcross;
        double rowLo = 0, rowHi = 0;
        inside = StretchAround(rings, row, (lo + hi) / 2, rowLo, rowHi);
        lo = std::max(lo, rowLo);
        hi = std::min(hi, rowHi);
        inside = inside && hi - lo >= width;
      }
      if (inside && hi - lo > best.width) best = {true, {(lo + hi) / 2, y}, hi - lo};
    }
  }
  return best;
}

// How wide a name is drawn, in units of its size: the advances of DejaVu Sans, the face the
// picture asks for first, with a tenth more for the faces that stand in for it.
double TextWidth(std::string_view text) {
  // Advances in 1/2048 em for ' ' to '~'.
  static constexpr std::uint16_t kAdvance[95] = {
      651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,
      651,  690,  1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,
      1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,
      604,  1343, 1141, 1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025,
      1403, 1251, 1403, 799,  690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260,
      721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253, 1300, 1300, 842,  1067,
      803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
  double width = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      width += kAdvance[byte - 0x20] / 2048.0;
    } else if ((byte & 0xC0) != 0x80) {
      width += 0.75;  // a letter beyond ASCII, counted once at its first byte
    }
  }
  return width * 1.1;
}

const char* FillClass(CountyFill fill) {
  switch (fill) {
    case CountyFill::Worked: return "w";
    case CountyFill::Needed: return "n";
    case CountyFill::NonTarget: return "x";
  }
  return "n";
}


}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendXmlEscaped(out, text);
  return out;
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            out += kReplacement;
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence of a character XML allows passes; anything else is replaced.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    std::uint32_t code = length == 4 ? byte & 0x07u : length == 3 ? byte & 0x0Fu : byte & 0x1Fu;
    bool good = length != 0 && byte < 0xF5 && i + length <= text.size();
    for (std::size_t k = 1; good && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    good = good && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
           code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE &&
           code != 0xFFFF;
    if (good) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
}

namespace {

// A shape's polygons, each its outer ring then its holes, in plane units.
using ShapeRings = std::vector<std::vector<std::vector<MapPoint>>>;

const std::vector<TopoGeometry>& Collection(const Topology& topology, std::string_view name) {
  static const std::vector<TopoGeometry> kNone;
  auto found = topology.objects.find(name);
  return found == topology.objects.end() ? kNone : found->second;
}

ShapeRings RingsOf(const Topology& topology, const TopoGeometry& shape) {
  ShapeRings rings;
  for (const ArcPolygon& polygon : shape.polygons) {
    auto& polygonRings = rings.emplace_back();
    for (const ArcRing& ring : polygon) polygonRings.push_back(RingPoints(topology, ring));
  }
  return rings;
}

// The scale and shift that fit the drawn shapes to the page's width, or to its map height:
// every point their rings pass through, taken ring by ring.
Frame FitFrame(const Topology& topology, const std::vector<TopoGeometry>& counties,
               const MapDrawing& drawing, double header, double reserveRight,
               double& mapHeight) {
  double left = std::numeric_limits<double>::max();
  double top = left;
  double right = std::numeric_limits<double>::lowest();
  double bottom = right;
  std::vector<MapPoint> ring;
  for (const MapShape& shape : drawing.shapes) {
    for (const ArcPolygon& polygon : counties.at(shape.geometry).polygons) {
      for (const ArcRing& arcs : polygon) {
        ring.clear();
        AppendRingPoints(topology, arcs, ring);
        for (const MapPoint& p : ring) {
          left = std::min(left, p.x);
          right = std::max(right, p.x);
          top = std::min(top, p.y);
          bottom = std::max(bottom, p.y);
        }
      }
    }
  }
  if (left > right) left = right = top = bottom = 0;
  double spanX = std::max(right - left, 1e-9);
  double spanY = std::max(bottom - top, 1e-9);
  double mapWidth = kPageWidth - 2 * kMargin - reserveRight;
  Frame frame;
  frame.scale = std::min(mapWidth / spanX, kMaxMapHeight / spanY);
  mapHeight = spanY * frame.scale;
  frame.offsetX = kMargin + (mapWidth - spanX * frame.scale) / 2 - left * frame.scale;
  frame.offsetY = header - top * frame.scale;
  return frame;
}

// How much of the document is held before it goes to the writer.
constexpr std::size_t kPiece = 64 << 10;

// What a shape's path is drawn with, used again from one shape to the next.
struct PathBuffers {
  std::vector<MapPoint> ring;
  std::vector<Tenths> grid;
};

// A shape's path data: its rings made as they are written, one at a time.
void AppendShapePath(std::string& d, const Topology& topology, const TopoGeometry& shape,
                     const Frame& frame, PathBuffers& buffers) {
  Tenths pen;
  bool first = true;
  for (const ArcPolygon& polygon : shape.polygons) {
    for (const ArcRing& arcs : polygon) {
      buffers.ring.clear();
      AppendRingPoints(topology, arcs, buffers.ring);
      OnGrid(frame, buffers.ring, PathEnds::Closed, buffers.grid);
      if (buffers.grid.empty()) continue;
      AppendRing(d, buffers.grid, pen, first);
      first = false;
    }
  }
}

// One shape's element, its path data written by `data(out)`, into a document `out` that puts
// text as it is (Put) and as XML text (PutEscaped).
template <typename Out, typename Data>
void PutShape(Out& out, const MapShape& shape, const Data& data) {
  out.Put("<path class=\"");
  out.Put(FillClass(shape.fill));
  out.Put("\" id=\"c");
  out.PutEscaped(shape.id);
  out.Put("\" d=\"");
  data(out);
  out.Put("\"><title>");
  out.PutEscaped(shape.tooltip);
  out.Put("</title></path>\n");
}

// A document held whole.
struct StringOut {
  std::string& text;
  void Put(std::string_view more) { text += more; }
  void PutEscaped(std::string_view more) { AppendXmlEscaped(text, more); }
};

constexpr std::string_view kShapesBegin = "<g id=\"counties\">\n";
constexpr std::string_view kShapesEnd = "</g>\n";

void AppendShapes(std::string& out, const Topology& topology,
                  const std::vector<TopoGeometry>& counties, const MapDrawing& drawing,
                  const Frame& frame, const SvgWriter& write) {
  out += kShapesBegin;
  PathBuffers buffers;
  StringOut document{out};
  for (const MapShape& shape : drawing.shapes) {
    PutShape(document, shape, [&](StringOut& to) {
      AppendShapePath(to.text, topology, counties.at(shape.geometry), frame, buffers);
    });
    if (out.size() >= kPiece) {
      write(out);
      out.clear();
    }
  }
  out += kShapesEnd;
}

// The path data of arcs, each arc once in increasing order; the first starts absolute, each
// next one from where the last ended. Empty when no arc has a point.
std::string ArcsPathData(const Topology& topology, std::vector<int> arcs, const Frame& frame) {
  std::sort(arcs.begin(), arcs.end());
  arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
  std::string d;
  Tenths pen;
  std::vector<Tenths> grid;
  for (int arc : arcs) {
    OnGrid(frame, topology.arcs[static_cast<std::size_t>(arc)], PathEnds::Open, grid);
    if (grid.empty()) continue;
    d += d.empty() ? 'M' : 'm';
    AppendPair(d, grid[0].x - pen.x, grid[0].y - pen.y);
    if (grid.size() > 1) d += 'l';
    for (std::size_t i = 1; i < grid.size(); ++i) {
      AppendPair(d, grid[i].x - grid[i - 1].x, grid[i].y - grid[i - 1].y);
    }
    pen = grid.back();
  }
  return d;
}

constexpr std::string_view kDistrictsHead = "<path id=\"districts\" class=\"b j\" d=\"";
constexpr std::string_view kStatesHead = "<path id=\"states\" class=\"b\" d=\"";

// A path element of the data given, or nothing for none.
void AppendArcsPath(std::string& out, std::string_view head, std::string_view d) {
  if (d.empty()) return;
  out += head;
  out += d;
  out += "\"/>\n";
}

// Every arc of the outlined states.
std::vector<int> BorderArcs(const Topology& topology, const MapDrawing& drawing) {
  const auto& states = Collection(topology, "states");
  std::vector<int> arcs;
  for (std::size_t state : drawing.borderStates) {
    for (const ArcPolygon& polygon : states.at(state).polygons) {
      for (const ArcRing& ring : polygon) {
        for (int reference : ring) arcs.push_back(ArcIndex(reference));
      }
    }
  }
  return arcs;
}

// State borders: each arc of the outlined states once, however many states share it; over
// Alaska's boroughs, the lines between its judicial districts.
void AppendBorders(std::string& out, const Topology& topology, const MapDrawing& drawing,
                   const Frame& frame) {
  AppendArcsPath(out, kDistrictsHead, ArcsPathData(topology, drawing.districtArcs, frame));
  AppendArcsPath(out, kStatesHead, ArcsPathData(topology, BorderArcs(topology, drawing), frame));
}

// The polygons of the given shapes in page units, largest first, each with its shape.
struct PagePolygon {
  std::size_t shape = 0;
  double area = 0;
  std::vector<std::vector<MapPoint>> rings;
};

std::vector<PagePolygon> PolygonsBySize(const std::vector<std::size_t>& shapes,
                                        const std::vector<ShapeRings>& rings, const Frame& frame) {
  std::vector<PagePolygon> polygons;
  for (std::size_t s : shapes) {
    for (const auto& polygon : rings[s]) {
      if (polygon.empty()) continue;
      PagePolygon& page = polygons.emplace_back();
      page.shape = s;
      page.area = RingArea(polygon[0]);
      for (const auto& ring : polygon) {
        auto& points = page.rings.emplace_back();
        for (const MapPoint& p : ring) points.push_back(frame.Page(p));
      }
    }
  }
  std::stable_sort(polygons.begin(), polygons.end(),
                   [](const PagePolygon& a, const PagePolygon& b) { return a.area > b.area; });
  return polygons;
}

// A name at the largest size that fits wholly inside the polygon; false when none does.
bool AppendName(std::string& out, std::string_view text, std::string_view css,
                const std::vector<std::vector<MapPoint>>& polygon, std::span<const double> sizes,
                std::string_view attributes = {}) {
  for (double size : sizes) {
    // Centred on its row, a line of this face reaches about 0.6 of its size above and below.
    LabelPlace place = FindLabelPlace(polygon, TextWidth(text) * size + 2, 1.2 * size);
    if (!place.found) continue;
    out += "<text class=\"";
    out += css;
    out += "\" x=\"" + Fixed(place.at.x) + "\" y=\"" + Fixed(place.at.y) + "\" font-size=\"" +
           Fixed(size) + "\"";
    out += attributes;
    out += '>';
    out += XmlEscaped(text);
    out += "</text>\n";
    return true;
  }
  return false;
}

constexpr double kCalloutSize = 8;
constexpr double kCalloutRow = 10;
constexpr double kCalloutGap = 24;  // from the map to the names, room for the leader lines

// The names that fit inside their shapes; the places that are no target and fit nowhere are
// left in `unplaced`, for the callouts.
std::string PlaceNames(const MapDrawing& drawing, const std::vector<ShapeRings>& rings,
                       const Frame& frame, std::vector<std::size_t>& unplaced) {
  static constexpr double kCountySizes[] = {11, 8, 6};
  // Places that are no target are often a town's size: smaller letters before none.
  static constexpr double kPlaceSizes[] = {11, 8, 6, 5, 4};
  static constexpr double kGroupSizes[] = {14, 12, 10, 8};
  std::string out;
  std::vector<bool> named(drawing.shapes.size(), false);
  for (const GroupLabel& group : drawing.groupLabels) {
    // The longest form that fits in any of the group's pieces, the largest piece first.
    const auto polygons = PolygonsBySize(group.shapes, rings, frame);
    bool placed = false;
    for (std::size_t t = 0; t < group.texts.size() && !placed; ++t) {
      for (const PagePolygon& polygon : polygons) {
        const bool worked = drawing.shapes[polygon.shape].fill == CountyFill::Worked;
        placed = AppendName(out, group.texts[t], worked ? "l lw" : "l", polygon.rings,
                            kGroupSizes, " font-weight=\"bold\"");
        if (placed) {
          named[polygon.shape] = true;
          break;
        }
      }
    }
  }
  for (std::size_t s = 0; s < drawing.shapes.size(); ++s) {
    const MapShape& shape = drawing.shapes[s];
    if (named[s] || shape.label.empty() || rings[s].empty()) continue;
    // The largest piece carries the name.
    const auto polygons = PolygonsBySize({s}, rings, frame);
    if (polygons.empty()) continue;
    const bool place = shape.fill == CountyFill::NonTarget;
    const auto sizes =
        place ? std::span<const double>(kPlaceSizes) : std::span<const double>(kCountySizes);
    const char* css = shape.fill == CountyFill::Worked ? "l lw" : "l";
    if (AppendName(out, shape.label, css, polygons.front().rings, sizes)) continue;
    if (!shape.shortLabel.empty() &&
        AppendName(out, shape.shortLabel, css, polygons.front().rings, sizes)) {
      continue;
    }
    if (place) unplaced.push_back(s);
  }
  return out;
}

// How wide the column of callouts is for these shapes' names.
double CalloutWidth(const MapDrawing& drawing, const std::vector<std::size_t>& shapes) {
  double widest = 0;
  for (std::size_t s : shapes) {
    widest = std::max(widest, TextWidth(drawing.shapes[s].label) * kCalloutSize);
  }
  return widest + kCalloutGap;
}

// A point inside the shape's largest piece, where its leader line ends.
MapPoint Anchor(const PagePolygon& polygon) {
  LabelPlace place = FindLabelPlace(polygon.rings, 0, 0);
  if (place.found) return place.at;
  MapPoint sum;
  for (const MapPoint& p : polygon.rings[0]) {
    sum.x += p.x;
    sum.y += p.y;
  }
  const auto n = static_cast<double>(polygon.rings[0].size());
  return {sum.x / n, sum.y / n};
}

// The names too large for their places, in a column right of the map, each on the page's white
// with a line to its place; rows in the order of the places from north to south.
std::string Callouts(const MapDrawing& drawing, const std::vector<ShapeRings>& rings,
                     const Frame& frame, const std::vector<std::size_t>& shapes, double top,
                     double bottom, double column) {
  struct Callout {
    std::size_t shape;
    MapPoint anchor;
    double y = 0;
  };
  std::vector<Callout> callouts;
  double right = std::numeric_limits<double>::lowest();
  for (std::size_t s = 0; s < rings.size(); ++s) {
    for (const auto& polygon : rings[s]) {
      for (const MapPoint& p : polygon.empty() ? std::vector<MapPoint>{} : polygon[0]) {
        right = std::max(right, frame.Page(p).x);
      }
    }
  }
  for (std::size_t s : shapes) {
    const auto polygons = PolygonsBySize({s}, rings, frame);
    if (!polygons.empty()) callouts.push_back({s, Anchor(polygons.front())});
  }
  std::stable_sort(callouts.begin(), callouts.end(),
                   [](const Callout& a, const Callout& b) { return a.anchor.y < b.anchor.y; });
  // As near each place's height as the rows above allow; lifted together when they run off.
  const std::size_t room = static_cast<std::size_t>(std::max(0.0, (bottom - top) / kCalloutRow));
  if (callouts.size() > room) callouts.resize(room);
  double last = top - kCalloutRow / 2;
  for (Callout& c : callouts) last = c.y = std::max(c.anchor.y, last + kCalloutRow);
  const double over = callouts.empty() ? 0 : callouts.back().y - (bottom - kCalloutRow / 2);
  if (over > 0) {
    for (Callout& c : callouts) c.y -= over;
    for (std::size_t i = 1; i < callouts.size(); ++i) {
      callouts[i].y = std::max(callouts[i].y, callouts[i - 1].y + kCalloutRow);
    }
  }
  const double x = std::max(right, kPageWidth - kMargin - column) + kCalloutGap - 4;
  std::string out;
  for (const Callout& c : callouts) {
    out += "<path style=\"fill:none;stroke:#555;stroke-width:.4\" d=\"M" + Fixed(c.anchor.x) +
           " " + Fixed(c.anchor.y) + "L" + Fixed(x - 2) + " " + Fixed(c.y) + "\"/>\n";
    out += "<text x=\"" + Fixed(x) + "\" y=\"" + Fixed(c.y) + "\" font-size=\"" +
           Fixed(kCalloutSize) + "\" dominant-baseline=\"central\">" +
           XmlEscaped(drawing.shapes[c.shape].label) + "</text>\n";
  }
  return out;
}

void AppendLegend(std::string& out, const MapDrawing& drawing, double y) {
  const struct {
    const char* css;
    std::string text;
  } keys[] = {
      {"w", "worked (" + Thousands(drawing.worked) + ")"},
      {"n", "needed (" + Thousands(drawing.needed) + ")"},
      {"x", "no target: claim an adjoining county"},
  };
  out += "<g id=\"legend\">";
  double x = kMargin;
  for (const auto& key : keys) {
    out += "<rect class=\"" + std::string(key.css) + "\" x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) +
           "\" width=\"18\" height=\"12\" stroke=\"#333\" stroke-width=\".5\"/>";
    out += "<text class=\"k\" x=\"" + Fixed(x + 24) + "\" y=\"" + Fixed(y + 10.5) + "\">" +
           XmlEscaped(key.text) + "</text>";
    x += 24 + 7.2 * static_cast<double>(key.text.size()) + 24;
  }
  out += "</g>\n";
}

}  // namespace

namespace {

double MapTop(const MapDrawing& drawing) { return drawing.captions ? kHeader : kMargin; }

// Everything before the shapes: the page of the given height, its style, the title.
std::string SvgHead(const MapDrawing& drawing, double pageHeight) {
  std::string out;
  if (drawing.declaration) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(kPageWidth) + "\" height=\"" +
         Fixed(pageHeight) + "\" viewBox=\"0 0 " + Fixed(kPageWidth) + " " + Fixed(pageHeight) +
         "\">\n";
  out +=
      "<style>"
      "path{stroke:#fff;stroke-width:.3;stroke-linejoin:round;fill-rule:evenodd}"
      ".w{fill:#1b7a3d}.n{fill:#f3e6c4}.x{fill:url(#hatch)}"
      ".b{fill:none;stroke:#333;stroke-width:.8}.j{stroke-width:.5;stroke-dasharray:2 1}"
      "text{font-family:DejaVu Sans,Verdana,sans-serif;fill:#222}"
      ".t{font-size:20px;font-weight:bold}.s{font-size:13px}.k{font-size:12px}"
      ".l{text-anchor:middle;dominant-baseline:central}.lw{fill:#fff}"
      "</style>\n";
  out +=
      "<defs><pattern id=\"hatch\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"4\" height=\"4\" fill=\"#d4d4d4\"/>"
      "<rect width=\"1.5\" height=\"4\" fill=\"#8a8a8a\"/></pattern></defs>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  if (drawing.captions) {
    out += "<text class=\"t\" x=\"" + Fixed(kMargin) + "\" y=\"28\">" +
           XmlEscaped(drawing.title) + "</text>\n";
    out += "<text class=\"s\" x=\"" + Fixed(kMargin) + "\" y=\"48\">" +
           XmlEscaped(drawing.subtitle) + "</text>\n";
  }
  return out;
}

double PageHeight(const MapDrawing& drawing, double mapHeight) {
  return std::ceil(MapTop(drawing) + mapHeight + (drawing.captions ? kFooter : kMargin));
}

// After the borders and names: the legend and the end of the document.
void AppendSvgEnd(std::string& out, const MapDrawing& drawing, double mapHeight) {
  if (drawing.captions) AppendLegend(out, drawing, MapTop(drawing) + mapHeight + 14);
  out += "</svg>\n";
}

// Bytes handed on in pieces of about kPiece from one buffer reserved at the start: once
// writing has begun nothing more is allocated (but to escape a text of more than a sixth of a
// piece, far longer than any name or tooltip), so the document goes out whole or fails first.
class Pieces {
 public:
  explicit Pieces(const SvgWriter& write) : write_(write) { buffer_.reserve(2 * kPiece); }
  void Put(std::string_view text) {
    if (text.size() > kPiece) {
      Hand();
      write_(text);
      return;
    }
    Room(text.size());
    buffer_ += text;
  }
  // Text for XML, each of its bytes at most a replacement character or an entity.
  void PutEscaped(std::string_view text) {
    if (6 * text.size() > kPiece) {
      Put(XmlEscaped(text));
      return;
    }
    Room(6 * text.size());
    AppendXmlEscaped(buffer_, text);
  }
  void Hand() {
    if (!buffer_.empty()) write_(buffer_);
    buffer_.clear();
  }

 private:
  void Room(std::size_t bytes) {
    if (buffer_.size() + bytes > buffer_.capacity()) Hand();
  }

  const SvgWriter& write_;
  std::string buffer_;
};

}  // namespace

std::string DrawMapSvg(const Topology& topology, const MapDrawing& drawing) {
  std::string document;
  document.reserve(64 + drawing.shapes.size() * 260);
  DrawMapSvg(topology, drawing, [&document](std::string_view piece) { document += piece; });
  return document;
}

void DrawMapSvg(const Topology& topology, const MapDrawing& drawing, const SvgWriter& write) {
  const auto& counties = Collection(topology, "counties");
  // The names' places need whole shapes; a map without names holds one ring at a time.
  std::vector<ShapeRings> rings;
  if (drawing.labels) {
    rings.reserve(drawing.shapes.size());
    for (const MapShape& shape : drawing.shapes) rings.push_back(RingsOf(topology, counties.at(shape.geometry)));
  }
  const double header = MapTop(drawing);
  double mapHeight = 0;
  Frame frame = FitFrame(topology, counties, drawing, header, 0, mapHeight);
  std::string names;
  if (drawing.labels) {
    std::vector<std::size_t> unplaced;
    names = PlaceNames(drawing, rings, frame, unplaced);
    if (!unplaced.empty()) {
      // Room at the right for the names of the places too small to hold them.
      const double column = CalloutWidth(drawing, unplaced);
      frame = FitFrame(topology, counties, drawing, header, column, mapHeight);
      unplaced.clear();
      names = PlaceNames(drawing, rings, frame, unplaced);
      names += Callouts(drawing, rings, frame, unplaced, header, header + mapHeight, column);
    }
  }
  std::string out = SvgHead(drawing, PageHeight(drawing, mapHeight));
  out.reserve(2 * kPiece);
  AppendShapes(out, topology, counties, drawing, frame, write);
  write(out);
  out.clear();
  AppendBorders(out, topology, drawing, frame);
  if (drawing.labels) out += "<g id=\"names\">\n" + names + "</g>\n";
  AppendSvgEnd(out, drawing, mapHeight);
  write(out);
}

DrawnCountry DrawCountryAhead(const Topology& topology, const MapDrawing& outline) {
  if (outline.labels) throw std::logic_error("the country is drawn ahead without names");
  const auto& counties = Collection(topology, "counties");
  double mapHeight = 0;
  const Frame frame = FitFrame(topology, counties, outline, MapTop(outline), 0, mapHeight);
  std::vector<std::string> paths;
  paths.reserve(outline.shapes.size());
  PathBuffers buffers;
  for (const MapShape& shape : outline.shapes) {
    if (shape.geometry != paths.size()) throw std::logic_error("the country is drawn ahead in the atlas's order");
    AppendShapePath(paths.emplace_back(), topology, counties.at(shape.geometry), frame, buffers);
  }
  return DrawnCountry(outline.captions, mapHeight, paths,
                      ArcsPathData(topology, outline.districtArcs, frame),
                      ArcsPathData(topology, BorderArcs(topology, outline), frame));
}

DrawnCountrySvg::DrawnCountrySvg(const DrawnCountry& drawn, const MapDrawing& drawing)
    : drawn_(drawn), drawing_(drawing) {
  // Drawn ahead for every shape of the atlas in its order, in this picture's frame, no names.
  if (drawing.labels || drawn.Captions() != drawing.captions || drawing.shapes.size() != drawn.Shapes()) {
    throw std::logic_error("the country drawn ahead is not this picture");
  }
  for (std::size_t s = 0; s < drawing.shapes.size(); ++s) {
    if (drawing.shapes[s].geometry != s) throw std::logic_error("the country drawn ahead is not this picture");
  }
  head_ = SvgHead(drawing, PageHeight(drawing, drawn.MapHeight()));
  head_ += kShapesBegin;
  tail_ = kShapesEnd;
  AppendArcsPath(tail_, kDistrictsHead, drawn.Districts());
  AppendArcsPath(tail_, kStatesHead, drawn.States());
  AppendSvgEnd(tail_, drawing, drawn.MapHeight());
}

void DrawnCountrySvg::Write(const SvgWriter& write, std::string_view before,
                            std::string_view after) const {
  Pieces out(write);
  DrawnCountry::Cursor paths(drawn_);
  out.Put(before);
  out.Put(head_);
  for (const MapShape& shape : drawing_.shapes) {
    PutShape(out, shape, [&](Pieces& to) { paths.Next([&to](std::string_view piece) { to.Put(piece); }); });
  }
  out.Put(tail_);
  out.Put(after);
  out.Hand();
}

}  // namespace countylog
