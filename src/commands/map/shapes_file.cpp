#include "commands/map/shapes_file.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "commands/award/county_match.h"

namespace countylog {
namespace {

using Tag = std::array<char, 4>;
constexpr Tag kTransform{'X', 'F', 'R', 'M'};
constexpr Tag kArcs{'A', 'R', 'C', 'S'};
constexpr Tag kRings{'R', 'I', 'N', 'G'};
constexpr Tag kPolygons{'P', 'O', 'L', 'Y'};
constexpr Tag kShapes{'S', 'H', 'P', 'E'};
constexpr Tag kCounties{'C', 'N', 'T', 'Y'};
constexpr Tag kStates{'S', 'T', 'A', 'T'};
constexpr Tag kText{'T', 'E', 'X', 'T'};

constexpr std::size_t kHeader = 16;        // magic, version, sections
constexpr std::size_t kSectionEntry = 12;  // tag, offset, length
constexpr std::size_t kShapeRecord = 38;
constexpr std::uint32_t kMaxSections = 64;
// As the TopoJSON reader: a plane of shapes drawn to a tenth has no place beyond this.
constexpr double kFarthest = 1e9;

enum ShapeKind : std::uint8_t { kCountyShape = 0, kNonTargetShape = 1, kOtherShape = 2 };

std::string TagText(const Tag& tag) { return std::string(tag.data(), tag.size()); }

// --- writing ---

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}
void PutI32(std::string& out, std::int32_t value) { PutU32(out, static_cast<std::uint32_t>(value)); }
void PutF64(std::string& out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFFu);
}

std::uint32_t Count32(std::size_t n, const char* what) {
  if (n > std::numeric_limits<std::int32_t>::max()) {
    throw ShapesError(std::string("more ") + what + " than a shapes file holds");
  }
  return static_cast<std::uint32_t>(n);
}

// The quantised value whose plane position is exactly `plane`.
std::int32_t Quantised(double plane, double scale, double translate) {
  const double q = std::nearbyint((plane - translate) / scale);
  if (!(std::abs(q) <= std::numeric_limits<std::int32_t>::max())) {
    throw ShapesError("a position is past what a shapes file holds");
  }
  const auto value = static_cast<std::int32_t>(q);
  if (static_cast<double>(value) * scale + translate != plane) {
    throw ShapesError("a position is not on the transform's grid");
  }
  return value;
}

struct Geometry {
  std::string rings, polygons, shapes, text;
  std::uint32_t refCount = 0, ringCount = 0, polygonCount = 0, shapeCount = 0;
  std::string refs;  // the references themselves, after the ring bounds
  std::vector<std::uint32_t> ringBounds{0}, polygonBounds{0};

  std::uint32_t AddText(std::string_view value) {
    const auto at = Count32(text.size(), "text");
    text += value;
    return at;
  }
  void AddShape(const TopoGeometry& shape, std::string_view id, std::string_view listName,
                ShapeKind kind, std::size_t index = 0, int alias = -1) {
    const std::uint32_t first = polygonCount;
    for (const ArcPolygon& polygon : shape.polygons) {
      for (const ArcRing& ring : polygon) {
        for (int reference : ring) PutI32(refs, reference);
        refCount = Count32(refCount + ring.size(), "arc references");
        ringBounds.push_back(refCount);
        ++ringCount;
      }
      polygonBounds.push_back(ringCount);
      ++polygonCount;
    }
    PutU32(shapes, first);
    PutU32(shapes, polygonCount);
    PutU32(shapes, AddText(shape.name));
    PutU32(shapes, Count32(shape.name.size(), "text"));
    PutU32(shapes, AddText(listName));
    PutU32(shapes, Count32(listName.size(), "text"));
    std::string fixedId(id.substr(0, 5));
    fixedId.resize(5, ' ');
    shapes += fixedId;
    shapes += static_cast<char>(kind);
    PutU32(shapes, Count32(index, "counties"));
    PutI32(shapes, alias);
    ++shapeCount;
  }
};

// --- reading ---

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::uint32_t U32(std::size_t at) const {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(i)]);
    }
    return value;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  double F64(std::size_t at) const {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
      bits = (bits << 8) | static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(i)]);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::string_view Bytes(std::size_t at, std::size_t length) const { return bytes_.substr(at, length); }

 private:
  std::string_view bytes_;
};

struct Section {
  std::size_t offset = 0;
  std::size_t length = 0;
};

[[noreturn]] void Fail(const std::string& what) { throw ShapesError(what); }

// A table of count + 1 ascending bounds at `at`, the last one `end` when end is given: the
// count read first, as a u32 at the section's start.
std::vector<std::uint32_t> ReadBounds(const Reader& in, const Section& section, const char* what,
                                      std::size_t& after) {
  if (section.length < 4) Fail(std::string("the ") + what + " section is too short");
  const std::uint32_t count = in.U32(section.offset);
  if (count > std::numeric_limits<std::int32_t>::max() ||
      (static_cast<std::uint64_t>(count) + 2) * 4 > section.length) {
    Fail(std::string("the ") + what + " section is too short for its " + std::to_string(count) +
         " entries");
  }
  std::vector<std::uint32_t> bounds(static_cast<std::size_t>(count) + 1);
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    bounds[i] = in.U32(section.offset + 4 + 4 * i);
    if (i == 0 ? bounds[0] != 0 : bounds[i] < bounds[i - 1]) {
      Fail(std::string("the ") + what + " section's bounds are out of order at " + std::to_string(i));
    }
  }
  after = section.offset + 4 + 4 * bounds.size();
  return bounds;
}

}  // namespace

std::string EncodeShapes(const Atlas& atlas, const CountyList& list) {
  const Topology& topology = atlas.topology;
  if (!topology.quantization.present) throw ShapesError("the atlas has no transform");
  const auto& q = topology.quantization;

  std::string transform;
  for (double value : {q.scale[0], q.scale[1], q.translate[0], q.translate[1]}) PutF64(transform, value);

  std::string arcs;
  PutU32(arcs, Count32(topology.arcs.size(), "arcs"));
  std::uint32_t points = 0;
  PutU32(arcs, 0);
  for (std::size_t a = 0; a < topology.arcs.size(); ++a) {
    points = Count32(points + topology.arcs[a].size(), "points");
    PutU32(arcs, points);
  }
  for (std::size_t a = 0; a < topology.arcs.size(); ++a) {
    for (const MapPoint& p : topology.arcs[a]) {
      PutI32(arcs, Quantised(p.x, q.scale[0], q.translate[0]));
      PutI32(arcs, Quantised(p.y, q.scale[1], q.translate[1]));
    }
  }

  const auto counties = topology.objects.find("counties");
  const auto states = topology.objects.find("states");
  if (counties == topology.objects.end() || states == topology.objects.end() ||
      counties->second.size() != atlas.counties.size() || states->second.size() != atlas.states.size()) {
    throw ShapesError("the atlas is not tied to its counties and states");
  }
  Geometry geometry;
  for (const AtlasCounty& county : atlas.counties) {
    const TopoGeometry& shape = counties->second[county.geometry];
    // The name of the list the shape was matched by: the county's own, or its alias.
    const auto named = [&](const auto& place) -> const std::string& {
      return county.alias < 0 ? place.name : place.aliases.at(static_cast<std::size_t>(county.alias));
    };
    switch (county.kind) {
      case MatchKind::County:
        geometry.AddShape(shape, county.fips, named(list.Counties()[county.index]), kCountyShape,
                          county.index, county.alias);
        break;
      case MatchKind::NonTarget:
        geometry.AddShape(shape, county.fips, named(list.NonTargets()[county.index]),
                          kNonTargetShape, county.index, county.alias);
        break;
      case MatchKind::Unmatched:
        geometry.AddShape(shape, county.fips, "", kOtherShape);
        break;
    }
  }
  const std::uint32_t countyShapes = geometry.shapeCount;
  for (const AtlasState& state : atlas.states) {
    geometry.AddShape(states->second[state.geometry], states->second[state.geometry].id, "", kOtherShape);
  }

  std::string rings;
  PutU32(rings, geometry.ringCount);
  for (std::uint32_t bound : geometry.ringBounds) PutU32(rings, bound);
  rings += geometry.refs;
  std::string polygons;
  PutU32(polygons, geometry.polygonCount);
  for (std::uint32_t bound : geometry.polygonBounds) PutU32(polygons, bound);
  std::string shapes;
  PutU32(shapes, geometry.shapeCount);
  shapes += geometry.shapes;
  std::string countyRange, stateRange;
  PutU32(countyRange, 0);
  PutU32(countyRange, countyShapes);
  PutU32(stateRange, countyShapes);
  PutU32(stateRange, geometry.shapeCount);

  const std::pair<Tag, const std::string*> sections[] = {
      {kTransform, &transform}, {kArcs, &arcs},          {kRings, &rings},
      {kPolygons, &polygons},   {kShapes, &shapes},      {kCounties, &countyRange},
      {kStates, &stateRange},   {kText, &geometry.text},
  };
  std::string out(kShapesMagic);
  PutU32(out, kShapesVersion);
  PutU32(out, static_cast<std::uint32_t>(std::size(sections)));
  std::size_t offset = kHeader + kSectionEntry * std::size(sections);
  for (const auto& [tag, body] : sections) {
    out.append(tag.data(), tag.size());
    PutU32(out, Count32(offset, "bytes"));
    PutU32(out, Count32(body->size(), "bytes"));
    offset += body->size();
  }
  for (const auto& section : sections) out += *section.second;
  return out;
}

Atlas DecodeShapes(std::string_view bytes, const CountyList& list) {
  const Reader in(bytes);
  if (bytes.size() < kHeader || bytes.substr(0, kShapesMagic.size()) != kShapesMagic) {
    Fail("not a shapes file");
  }
  const std::uint32_t version = in.U32(8);
  if (version != kShapesVersion) {
    Fail("version " + std::to_string(version) + ", not " + std::to_string(kShapesVersion));
  }
  const std::uint32_t sectionCount = in.U32(12);
  if (sectionCount > kMaxSections || kHeader + kSectionEntry * sectionCount > bytes.size()) {
    Fail("the section table runs past the end");
  }
  std::map<Tag, Section> sections;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = kHeader + kSectionEntry * i;
    Tag tag{};
    std::memcpy(tag.data(), bytes.data() + at, tag.size());
    const Section section{in.U32(at + 4), in.U32(at + 8)};
    if (section.offset > bytes.size() || section.length > bytes.size() - section.offset) {
      Fail("section " + TagText(tag) + " runs past the end");
    }
    if (!sections.emplace(tag, section).second) Fail("section " + TagText(tag) + " is there twice");
  }
  const auto need = [&](const Tag& tag) {
    const auto found = sections.find(tag);
    if (found == sections.end()) Fail("no section " + TagText(tag));
    return found->second;
  };

  const Section transform = need(kTransform);
  if (transform.length != 32) Fail("the transform is not four numbers");
  double scale[2], translate[2];
  for (int i = 0; i < 2; ++i) {
    scale[i] = in.F64(transform.offset + 8 * static_cast<std::size_t>(i));
    translate[i] = in.F64(transform.offset + 16 + 8 * static_cast<std::size_t>(i));
    if (!std::isfinite(scale[i]) || !std::isfinite(translate[i])) Fail("the transform is not finite");
  }

  Atlas atlas;
  Topology& topology = atlas.topology;
  topology.quantization = {true, {scale[0], scale[1]}, {translate[0], translate[1]}};

  std::size_t at = 0;
  const Section arcSection = need(kArcs);
  const std::vector<std::uint32_t> arcBounds = ReadBounds(in, arcSection, "arcs", at);
  const std::uint64_t points = arcBounds.back();
  if (arcSection.offset + arcSection.length - at != points * 8) {
    Fail("the arcs section does not hold its " + std::to_string(points) + " points");
  }
  const std::size_t arcCount = arcBounds.size() - 1;
  topology.arcs.Reserve(arcCount, points);
  for (std::size_t a = 0; a < arcCount; ++a) {
    if (arcBounds[a + 1] == arcBounds[a]) Fail("arc " + std::to_string(a) + " has no points");
    for (std::size_t p = arcBounds[a]; p < arcBounds[a + 1]; ++p, at += 8) {
      const MapPoint point{static_cast<double>(in.I32(at)) * scale[0] + translate[0],
                           static_cast<double>(in.I32(at + 4)) * scale[1] + translate[1]};
      if (!(std::abs(point.x) <= kFarthest && std::abs(point.y) <= kFarthest)) {
        Fail("arc " + std::to_string(a) + " reaches past " + std::to_string(kFarthest));
      }
      topology.arcs.Add(point);
    }
    topology.arcs.EndArc();
  }

  const Section ringSection = need(kRings);
  const std::vector<std::uint32_t> ringBounds = ReadBounds(in, ringSection, "rings", at);
  const std::size_t refsAt = at;
  if (ringSection.offset + ringSection.length - refsAt != static_cast<std::uint64_t>(ringBounds.back()) * 4) {
    Fail("the rings section does not hold its " + std::to_string(ringBounds.back()) + " arc references");
  }
  const Section polygonSection = need(kPolygons);
  const std::vector<std::uint32_t> polygonBounds = ReadBounds(in, polygonSection, "polygons", at);
  if (at != polygonSection.offset + polygonSection.length) Fail("the polygons section has bytes past its bounds");
  if (polygonBounds.back() != ringBounds.size() - 1) Fail("the polygons do not hold the rings");

  const Section shapeSection = need(kShapes);
  const Section text = need(kText);
  if (shapeSection.length < 4) Fail("the shapes section is too short");
  const std::uint64_t shapeCount = in.U32(shapeSection.offset);
  if (shapeSection.length != 4 + shapeCount * kShapeRecord) {
    Fail("the shapes section does not hold its " + std::to_string(shapeCount) + " shapes");
  }
  const auto range = [&](const Tag& tag) {
    const Section section = need(tag);
    if (section.length != 8) Fail("section " + TagText(tag) + " is not a range of shapes");
    const std::uint32_t first = in.U32(section.offset);
    const std::uint32_t end = in.U32(section.offset + 4);
    if (first > end || end > shapeCount) Fail("section " + TagText(tag) + " names shapes past the " +
                                              std::to_string(shapeCount));
    return std::pair<std::size_t, std::size_t>(first, end);
  };

  // One shape: its polygons, each ring's references checked against the arcs.
  const auto readShape = [&](std::size_t s, std::string& listName, ShapeKind& kind,
                             std::uint32_t& index, std::int32_t& alias) {
    const std::size_t record = shapeSection.offset + 4 + s * kShapeRecord;
    const std::string where = "shape " + std::to_string(s);
    TopoGeometry shape;
    const std::uint32_t first = in.U32(record);
    const std::uint32_t end = in.U32(record + 4);
    if (first > end || end > polygonBounds.size() - 1) Fail(where + " names polygons past the last");
    const auto textAt = [&](std::size_t field) {
      const std::uint64_t offset = in.U32(record + field);
      const std::uint64_t length = in.U32(record + field + 4);
      if (offset + length > text.length) Fail(where + "'s name runs past the names");
      return std::string(in.Bytes(text.offset + offset, length));
    };
    shape.name = textAt(8);
    listName = textAt(16);
    shape.id = std::string(in.Bytes(record + 24, 5));
    const auto kindByte = static_cast<unsigned char>(in.Bytes(record + 29, 1)[0]);
    if (kindByte > kOtherShape) Fail(where + " is of no kind " + std::to_string(kindByte));
    kind = static_cast<ShapeKind>(kindByte);
    index = in.U32(record + 30);
    alias = in.I32(record + 34);
    shape.polygons.resize(end - first);
    for (std::size_t p = first; p < end; ++p) {
      ArcPolygon& polygon = shape.polygons[p - first];
      polygon.resize(polygonBounds[p + 1] - polygonBounds[p]);
      for (std::size_t r = polygonBounds[p]; r < polygonBounds[p + 1]; ++r) {
        ArcRing& ring = polygon[r - polygonBounds[p]];
        ring.reserve(ringBounds[r + 1] - ringBounds[r]);
        for (std::size_t k = ringBounds[r]; k < ringBounds[r + 1]; ++k) {
          const std::int32_t reference = in.I32(refsAt + 4 * k);
          if (static_cast<std::size_t>(ArcIndex(reference)) >= topology.arcs.size()) {
            Fail(where + ": arc reference " + std::to_string(reference) + " is past the " +
                 std::to_string(topology.arcs.size()) + " arcs");
          }
          ring.push_back(reference);
        }
      }
    }
    return shape;
  };

  const auto [firstCounty, endCounty] = range(kCounties);
  std::vector<TopoGeometry>& countyShapes = topology.objects["counties"];
  countyShapes.reserve(endCounty - firstCounty);
  atlas.counties.reserve(endCounty - firstCounty);
  for (std::size_t s = firstCounty; s < endCounty; ++s) {
    std::string listName;
    ShapeKind kind = kOtherShape;
    std::uint32_t index = 0;
    std::int32_t alias = -1;
    TopoGeometry shape = readShape(s, listName, kind, index, alias);
    const std::string_view state =
        shape.id.find_first_not_of("0123456789") == std::string::npos ? StateForFips(shape.id.substr(0, 2))
                                                                       : std::string_view();
    if (state.empty()) Fail("county id '" + shape.id + "' is no county code");
    AtlasCounty county;
    county.geometry = countyShapes.size();
    county.fips = shape.id;
    county.state = state;
    county.name = shape.name;
    if (kind == kOtherShape) {
      county.kind = MatchKind::Unmatched;
    } else {
      // Tied by its place in the list, which must still name it: the same state and name.
      const bool nonTarget = kind == kNonTargetShape;
      const auto names = [&](const auto& places) {
        if (index >= places.size()) return false;
        const auto& place = places[index];
        if (place.state != state || alias < -1 || alias >= static_cast<std::int64_t>(place.aliases.size())) {
          return false;
        }
        return (alias < 0 ? place.name : place.aliases[static_cast<std::size_t>(alias)]) == listName;
      };
      if (!(nonTarget ? names(list.NonTargets()) : names(list.Counties()))) {
        Fail("shape " + shape.id + " is drawn for " + listName + ", " + std::string(state) +
             ", which is no " + (nonTarget ? "place" : "county") + " of the list");
      }
      county.kind = nonTarget ? MatchKind::NonTarget : MatchKind::County;
      county.index = index;
      county.alias = alias;
    }
    countyShapes.push_back(std::move(shape));
    atlas.counties.push_back(std::move(county));
  }
  const auto [firstState, endState] = range(kStates);
  std::vector<TopoGeometry>& stateShapes = topology.objects["states"];
  for (std::size_t s = firstState; s < endState; ++s) {
    std::string listName;
    ShapeKind kind = kOtherShape;
    std::uint32_t index = 0;
    std::int32_t alias = -1;
    TopoGeometry shape = readShape(s, listName, kind, index, alias);
    if (shape.id.size() != 5 || shape.id.compare(2, 3, "   ") != 0 ||
        StateForFips(shape.id.substr(0, 2)).empty()) {
      Fail("state id '" + shape.id + "' is no state");
    }
    shape.id.resize(2);
    atlas.states.push_back({stateShapes.size(), std::string(StateForFips(shape.id)), shape.name});
    stateShapes.push_back(std::move(shape));
  }
  return atlas;
}

}  // namespace countylog
