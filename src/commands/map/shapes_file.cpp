/*
 * Writes an atlas as one binary file of tagged sections and reads it back, whole or in part.
 * EncodeShapes flattens shapes into polygons, rings and arc references, each level found through
 * running bounds, and stores points as whole numbers on the atlas's grid. Reading goes from
 * ReadShapesTable, which checks the section table, to Decode, which reads the shapes first, marks
 * the arcs they use, and only then reads those arcs. Shapes are tied to the county list by
 * position, with the name stored beside it as a check. What fails a check here is thrown as
 * ShapesError.
 */
#include "commands/map/shapes_file.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "commands/award/county_match.h"
#include "commands/map/file_words.h"

namespace countylog {
namespace {

using Tag = ShapesTag;
// Sections are found by these tags, not by their order in the file; writer and reader share them.
constexpr Tag kTransform{'X', 'F', 'R', 'M'};
constexpr Tag kArcs{'A', 'R', 'C', 'S'};
constexpr Tag kRings{'R', 'I', 'N', 'G'};
constexpr Tag kPolygons{'P', 'O', 'L', 'Y'};
constexpr Tag kShapes{'S', 'H', 'P', 'E'};
constexpr Tag kCounties{'C', 'N', 'T', 'Y'};
constexpr Tag kStates{'S', 'T', 'A', 'T'};
constexpr Tag kText{'T', 'E', 'X', 'T'};

// The version is read at byte 8 and the section count at byte 12.
constexpr std::size_t kHeader = 16;        // magic, version, sections
constexpr std::size_t kSectionEntry = 12;  // tag, offset, length
// Six u32 (polygon range, then offset and length of the name and of the list name) take 24 bytes,
// the id 5, the kind 1, index and alias 4 each: 38. AddShape and ReadShapeRecord must both follow
// this order.
constexpr std::size_t kShapeRecord = 38;
// Caps the header and table at 16 + 64 * 12 = 784 bytes; the writer keeps to the same limit.
constexpr std::uint32_t kMaxSections = 64;
// As the TopoJSON reader: a plane of shapes drawn to a tenth has no place beyond this.
constexpr double kFarthest = 1e9;

// These values are bytes in the file, so they cannot be renumbered freely. The reader refuses a
// kind above kOtherShape, which must therefore stay the greatest. State shapes are written as
// kOtherShape too.
enum ShapeKind : std::uint8_t { kCountyShape = 0, kNonTargetShape = 1, kOtherShape = 2 };

std::string TagText(const Tag& tag) { return std::string(tag.data(), tag.size()); }

// --- writing ---

std::uint32_t Count32(std::size_t n, const char* what) {
  // The limit is that of a signed number, though a u32 is written: ReadBounds refuses counts
  // beyond the same limit.
  if (n > std::numeric_limits<std::int32_t>::max()) {
    throw ShapesError(std::string("more ") + what + " than a shapes file holds");
  }
  return static_cast<std::uint32_t>(n);
}

// The quantised value whose plane position is exactly `plane`.
std::int32_t Quantised(double plane, double scale, double translate) {
  // With scale 0.5 and translate 10, the position 12.5 gives 5.
  const double q = std::nearbyint((plane - translate) / scale);
  // Written as a negated test so that NaN fails too. It must come before the cast, which is
  // undefined for a value out of range.
  if (!(std::abs(q) <= std::numeric_limits<std::int32_t>::max())) {
    throw ShapesError("a position is past what a shapes file holds");
  }
  const auto value = static_cast<std::int32_t>(q);
  // The same arithmetic as in ReadArcs, so a position that passes is read back as it was. With
  // scale 0.5 and translate 10, 12.6 rounds to 5, comes back as 12.5 and is refused.
  if (static_cast<double>(value) * scale + translate != plane) {
    throw ShapesError("a position is not on the transform's grid");
  }
  return value;
}

// Gathers the bodies of the ring, polygon, shape and text sections while shapes are added one by
// one. The counts run over all shapes so far, and EncodeShapes puts them in front of the bodies at
// the end.
struct Geometry {
  std::string rings, polygons, shapes, text;
  std::uint32_t refCount = 0, ringCount = 0, polygonCount = 0, shapeCount = 0;
  std::string refs;  // the references themselves, after the ring bounds
  // Entry i runs from bound i up to bound i + 1, hence the leading 0. Rings of 3 and 2 references
  // give {0, 3, 5}.
  std::vector<std::uint32_t> ringBounds{0}, polygonBounds{0};

  // Returns where the value starts. Texts follow one another with no separator, so the caller has
  // to store the length as well; a repeated name is stored again.
  std::uint32_t AddText(std::string_view value) {
    const auto at = Count32(text.size(), "text");
    text += value;
    return at;
  }
  void AddShape(const TopoGeometry& shape, std::string_view id, std::string_view listName,
                ShapeKind kind, std::size_t index = 0, int alias = -1) {
    // The shape's polygons are those from here up to polygonCount after the loop; a shape without
    // polygons gets an empty range.
    const std::uint32_t first = polygonCount;
    for (const ArcPolygon& polygon : shape.polygons) {
      for (const ArcRing& ring : polygon) {
        for (int reference : ring) PutI32(refs, reference);
        // The sum is made in size_t and checked before it is narrowed to 32 bits.
        refCount = Count32(refCount + ring.size(), "arc references");
        ringBounds.push_back(refCount);
        ++ringCount;
      }
      polygonBounds.push_back(ringCount);
      ++polygonCount;
    }
    // From here on the order of the fields is the record layout that ReadShapeRecord reads by
    // fixed offsets.
    PutU32(shapes, first);
    PutU32(shapes, polygonCount);
    PutU32(shapes, AddText(shape.name));
    PutU32(shapes, Count32(shape.name.size(), "text"));
    PutU32(shapes, AddText(listName));
    PutU32(shapes, Count32(listName.size(), "text"));
    // Every id takes five bytes, or the records would not be of equal size: a state's "02" becomes
    // "02" and three spaces, which Decode cuts off again.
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

// Little-endian numbers of one section's bytes; a caller checks the length first.
class Reader {
 public:
  // Keeps a view only, so the bytes must outlive the reader.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::uint32_t U32(std::size_t at) const { return U32At(bytes_, at); }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  double F64(std::size_t at) const { return F64At(bytes_, at); }
  std::string_view Bytes(std::size_t at, std::size_t length) const { return bytes_.substr(at, length); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

[[noreturn]] void Fail(const std::string& what) { throw ShapesError(what); }

// A table of count + 1 ascending bounds from 0, the count read first, as a u32 at the section's
// start; `after` is where the section goes on past them.
std::vector<std::uint32_t> ReadBounds(const Reader& in, const char* what, std::size_t& after) {
  // Makes sure of the count's own four bytes before they are read.
  if (in.size() < 4) Fail(std::string("the ") + what + " section is too short");
  const std::uint32_t count = in.U32(0);
  // One word for the count and count + 1 for the bounds: 3 entries need 5 words, 20 bytes. The sum
  // is in 64 bits so that a huge count cannot wrap round and pass. It also comes before the vector
  // is sized by the count.
  if (count > std::numeric_limits<std::int32_t>::max() ||
      (static_cast<std::uint64_t>(count) + 2) * 4 > in.size()) {
    Fail(std::string("the ") + what + " section is too short for its " + std::to_string(count) +
         " entries");
  }
  std::vector<std::uint32_t> bounds(static_cast<std::size_t>(count) + 1);
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    bounds[i] = in.U32(4 + 4 * i);
    // Equal neighbours pass and make an empty entry; a falling bound would give a negative length
    // later.
    if (i == 0 ? bounds[0] != 0 : bounds[i] < bounds[i - 1]) {
      Fail(std::string("the ") + what + " section's bounds are out of order at " + std::to_string(i));
    }
  }
  // For 3 entries this is 4 + 16 = 20, the first byte past the bounds.
  after = 4 + 4 * bounds.size();
  return bounds;
}

using Sections = std::map<Tag, std::string_view>;

// A section is missed only when something asks for it, so a part read without arcs needs no arc
// sections.
std::string_view Need(const Sections& sections, const Tag& tag) {
  const auto found = sections.find(tag);
  if (found == sections.end()) Fail("no section " + TagText(tag));
  return found->second;
}

// One shape's record, its names checked against the text.
struct ShapeRecord {
  // The range is half open: endPolygon is one past the last.
  std::uint32_t firstPolygon = 0, endPolygon = 0;
  std::string_view name, listName, id;  // in the file's bytes
  ShapeKind kind = kOtherShape;
  std::uint32_t index = 0;
  std::int32_t alias = -1;
};

// The caller must have checked that the section holds record s. Text offsets and the kind are
// checked here; the polygon range is checked only for its order, and index and alias are left for
// Decode to hold against the list.
ShapeRecord ReadShapeRecord(const Reader& shapes, const Reader& text, std::size_t s) {
  // The 4 skips the count of shapes at the section's start.
  const std::size_t record = 4 + s * kShapeRecord;
  const auto where = [s] { return "shape " + std::to_string(s); };
  ShapeRecord shape;
  shape.firstPolygon = shapes.U32(record);
  shape.endPolygon = shapes.U32(record + 4);
  if (shape.firstPolygon > shape.endPolygon) Fail(where() + " names polygons past the last");
  const auto textAt = [&](std::size_t field) {
    const std::uint64_t offset = shapes.U32(record + field);
    const std::uint64_t length = shapes.U32(record + field + 4);
    // Both numbers are u32 widened to 64 bits, so their sum cannot wrap.
    if (offset + length > text.size()) Fail(where() + "'s name runs past the names");
    return text.Bytes(offset, length);
  };
  shape.name = textAt(8);
  shape.listName = textAt(16);
  shape.id = shapes.Bytes(record + 24, 5);
  const auto kindByte = static_cast<unsigned char>(shapes.Bytes(record + 29, 1)[0]);
  // Checked before the cast, so that ShapeKind holds only its named values.
  if (kindByte > kOtherShape) Fail(where() + " is of no kind " + std::to_string(kindByte));
  shape.kind = static_cast<ShapeKind>(kindByte);
  shape.index = shapes.U32(record + 30);
  shape.alias = shapes.I32(record + 34);
  return shape;
}

// The arcs, rings and polygons the shapes are made of, read as far as the shapes wanted need.
class GeometryReader {
 public:
  // Checks the bounds of all three levels once, so that Polygons and ReadArcs can index through
  // them without testing each step.
  explicit GeometryReader(const Sections& sections)
      : arcs_(Need(sections, kArcs)), rings_(Need(sections, kRings)) {
    const Reader transform(Need(sections, kTransform));
    // Four doubles: scale x and y at bytes 0 and 8, translate x and y at 16 and 24, as
    // EncodeShapes writes them.
    if (transform.size() != 32) Fail("the transform is not four numbers");
    for (int i = 0; i < 2; ++i) {
      scale_[i] = transform.F64(8 * static_cast<std::size_t>(i));
      translate_[i] = transform.F64(16 + 8 * static_cast<std::size_t>(i));
      if (!std::isfinite(scale_[i]) || !std::isfinite(translate_[i])) Fail("the transform is not finite");
    }
    arcBounds_ = ReadBounds(arcs_, "arcs", pointsAt_);
    const std::uint64_t points = arcBounds_.back();
    // A point is two 32-bit numbers, 8 bytes. ReadBounds has shown that the section reaches
    // pointsAt_, so the subtraction cannot go below zero.
    if (arcs_.size() - pointsAt_ != points * 8) {
      Fail("the arcs section does not hold its " + std::to_string(points) + " points");
    }
    for (std::size_t a = 0; a + 1 < arcBounds_.size(); ++a) {
      // ReadBounds lets empty entries pass, but an arc in the file must have points: in the table
      // read, an arc without any is one that was not asked for.
      if (arcBounds_[a + 1] == arcBounds_[a]) Fail("arc " + std::to_string(a) + " has no points");
    }
    ringBounds_ = ReadBounds(rings_, "rings", refsAt_);
    if (rings_.size() - refsAt_ != static_cast<std::uint64_t>(ringBounds_.back()) * 4) {
      Fail("the rings section does not hold its " + std::to_string(ringBounds_.back()) + " arc references");
    }
    const Reader polygons(Need(sections, kPolygons));
    std::size_t at = 0;
    polygonBounds_ = ReadBounds(polygons, "polygons", at);
    if (at != polygons.size()) Fail("the polygons section has bytes past its bounds");
    // The last polygon bound is a ring number. Being equal to the count of rings, with the bounds
    // ascending, it keeps every polygon's rings within the table.
    if (polygonBounds_.back() != ringBounds_.size() - 1) Fail("the polygons do not hold the rings");
  }

  std::size_t Arcs() const { return arcBounds_.size() - 1; }
  Quantization Transform() const { return {true, {scale_[0], scale_[1]}, {translate_[0], translate_[1]}}; }

  // A shape's polygons, each ring's references checked against the arcs; each arc referenced
  // is marked in `used`.
  std::vector<ArcPolygon> Polygons(const ShapeRecord& shape, std::size_t s, std::vector<bool>& used) const {
    // The end is held against the polygon table only here, since ReadShapeRecord does not see that
    // table.
    if (shape.endPolygon > polygonBounds_.size() - 1) {
      Fail("shape " + std::to_string(s) + " names polygons past the last");
    }
    std::vector<ArcPolygon> polygons(shape.endPolygon - shape.firstPolygon);
    for (std::size_t p = shape.firstPolygon; p < shape.endPolygon; ++p) {
      ArcPolygon& polygon = polygons[p - shape.firstPolygon];
      // Each level takes its size from two neighbouring bounds: polygon p holds rings
      // polygonBounds_[p] up to polygonBounds_[p + 1], and ring r its references likewise.
      polygon.resize(polygonBounds_[p + 1] - polygonBounds_[p]);
      for (std::size_t r = polygonBounds_[p]; r < polygonBounds_[p + 1]; ++r) {
        ArcRing& ring = polygon[r - polygonBounds_[p]];
        ring.reserve(ringBounds_[r + 1] - ringBounds_[r]);
        for (std::size_t k = ringBounds_[r]; k < ringBounds_[r + 1]; ++k) {
          const std::int32_t reference = rings_.I32(refsAt_ + 4 * k);
          // As in TopoJSON, a negative reference is an arc walked backwards: -3 is arc 2 reversed.
          const auto arc = static_cast<std::size_t>(ArcIndex(reference));
          if (arc >= Arcs()) {
            Fail("shape " + std::to_string(s) + ": arc reference " + std::to_string(reference) +
                 " is past the " + std::to_string(Arcs()) + " arcs");
          }
          // Marked after the range check, since `used` has one place for each arc.
          used[arc] = true;
          // The reference is kept with its sign, which holds the direction.
          ring.push_back(reference);
        }
      }
    }
    return polygons;
  }

  // The arcs marked in plane units; the others are left without points.
  void ReadArcs(const std::vector<bool>& used, ArcTable& table) const {
    // A first pass counts the points wanted, so that the table can reserve its room at once.
    std::size_t points = 0;
    for (std::size_t a = 0; a < Arcs(); ++a) {
      if (used[a]) points += arcBounds_[a + 1] - arcBounds_[a];
    }
    table.Reserve(Arcs(), points);
    for (std::size_t a = 0; a < Arcs(); ++a) {
      if (used[a]) {
        // Point p is numbered over all arcs, and `at` is its byte place, 8 further for each point.
        for (std::size_t p = arcBounds_[a], at = pointsAt_ + 8 * p; p < arcBounds_[a + 1]; ++p, at += 8) {
          const MapPoint point{static_cast<double>(arcs_.I32(at)) * scale_[0] + translate_[0],
                               static_cast<double>(arcs_.I32(at + 4)) * scale_[1] + translate_[1]};
          // Negated so that NaN is refused along with infinity; a finite scale can still overflow
          // when multiplied.
          if (!(std::abs(point.x) <= kFarthest && std::abs(point.y) <= kFarthest)) {
            Fail("arc " + std::to_string(a) + " reaches past " + std::to_string(kFarthest));
          }
          table.Add(point);
        }
      }
      // Ended for unwanted arcs too: the references in the rings are arc numbers, and a skipped
      // arc would shift all those after it.
      table.EndArc();
    }
  }

 private:
  Reader arcs_, rings_;
  double scale_[2] = {1, 1};
  double translate_[2] = {0, 0};
  std::vector<std::uint32_t> arcBounds_, ringBounds_, polygonBounds_;
  // Where the points and the references start, past the bounds of their sections.
  std::size_t pointsAt_ = 0, refsAt_ = 0;
};

// Builds the atlas from the sections the part needs. The order matters: the geometry's tables come
// first, then the counties and states, whose polygons mark the arcs, and the arcs last.
Atlas Decode(const Sections& sections, const CountyList& list, const ShapesPart& part) {
  Atlas atlas;
  Topology& topology = atlas.topology;
  // Stays empty when the part wants no arcs; the atlas then has its counties and states but no
  // "counties" or "states" object in its topology.
  std::optional<GeometryReader> geometry;
  std::vector<bool> used;
  if (part.arcs != ShapesPart::Arcs::None) {
    geometry.emplace(sections);
    topology.quantization = geometry->Transform();
    // For all arcs every mark is set from the start, so arcs that no shape refers to are read too;
    // otherwise the marks come from the polygons read.
    used.assign(geometry->Arcs(), part.arcs == ShapesPart::Arcs::All);
  }

  const Reader shapes(Need(sections, kShapes));
  const Reader text(Need(sections, kText));
  if (shapes.size() < 4) Fail("the shapes section is too short");
  const std::uint64_t shapeCount = shapes.U32(0);
  // Must match exactly: 2 shapes make 4 + 2 * 38 = 80 bytes. Later reads of a record rely on it.
  if (shapes.size() != 4 + shapeCount * kShapeRecord) {
    Fail("the shapes section does not hold its " + std::to_string(shapeCount) + " shapes");
  }
  const auto range = [&](const Tag& tag) {
    const Reader section(Need(sections, tag));
    if (section.size() != 8) Fail("section " + TagText(tag) + " is not a range of shapes");
    const std::uint32_t first = section.U32(0);
    const std::uint32_t end = section.U32(4);
    // An end equal to the count is allowed, being one past the last shape.
    if (first > end || end > shapeCount) Fail("section " + TagText(tag) + " names shapes past the " +
                                              std::to_string(shapeCount));
    return std::pair<std::size_t, std::size_t>(first, end);
  };
  // A shape's geometry as the part wants it: its polygons, or none.
  const auto polygons = [&](const ShapeRecord& shape, std::size_t s, bool wanted) {
    return geometry && wanted ? geometry->Polygons(shape, s, used) : std::vector<ArcPolygon>();
  };
  // StateAlone leaves the other states' counties out; OneState keeps them, but without polygons.
  // In both, every state stays in atlas.states.
  const bool alone = part.arcs == ShapesPart::Arcs::StateAlone;
  const bool oneState = part.arcs == ShapesPart::Arcs::OneState || alone;

  const auto [firstCounty, endCounty] = range(kCounties);
  std::vector<TopoGeometry>* countyShapes = geometry ? &topology.objects["counties"] : nullptr;
  if (countyShapes) countyShapes->reserve(endCounty - firstCounty);
  atlas.counties.reserve(endCounty - firstCounty);
  for (std::size_t s = firstCounty; s < endCounty; ++s) {
    const ShapeRecord shape = ReadShapeRecord(shapes, text, s);
    // Five digits are required before the state is looked up by the first two: "02013" is looked
    // up as "02", Alaska. A padded or lettered id gives no state and is refused.
    const std::string_view state =
        shape.id.find_first_not_of("0123456789") == std::string::npos ? StateForFips(shape.id.substr(0, 2))
                                                                       : std::string_view();
    if (state.empty()) Fail("county id '" + std::string(shape.id) + "' is no county code");
    if (alone && state != part.state) continue;
    AtlasCounty county;
    // Counts the counties kept, not the records read, so it stays the right place in the
    // "counties" object when other states are left out.
    county.geometry = atlas.counties.size();
    county.fips = shape.id;
    county.state = state;
    county.name = shape.name;
    if (shape.kind == kOtherShape) {
      county.kind = MatchKind::Unmatched;
    } else {
      // Tied by its place in the list, which must still name it: the same state and name.
      const bool nonTarget = shape.kind == kNonTargetShape;
      const auto names = [&](const auto& places) {
        // The index comes from the file, so it is tested before the list is entered with it.
        if (shape.index >= places.size()) return false;
        const auto& place = places[shape.index];
        // An alias of -1 means the place's own name; 0 and up is a position in its aliases.
        if (place.state != state || shape.alias < -1 ||
            shape.alias >= static_cast<std::int64_t>(place.aliases.size())) {
          return false;
        }
        return (shape.alias < 0 ? place.name : place.aliases[static_cast<std::size_t>(shape.alias)]) ==
               shape.listName;
      };
      // A list that has been reordered or renamed since the file was written is refused here;
      // otherwise the shape would take the records of another county.
      if (!(nonTarget ? names(list.NonTargets()) : names(list.Counties()))) {
        Fail("shape " + std::string(shape.id) + " is drawn for " + std::string(shape.listName) + ", " + std::string(state) +
             ", which is no " + (nonTarget ? "place" : "county") + " of the list");
      }
      county.kind = nonTarget ? MatchKind::NonTarget : MatchKind::County;
      county.index = shape.index;
      county.alias = shape.alias;
    }
    if (countyShapes) {
      // Added for each county kept, even without polygons, so that this vector and atlas.counties
      // run in step.
      TopoGeometry& drawn = countyShapes->emplace_back();
      drawn.polygons = polygons(shape, s, !oneState || state == part.state);
      drawn.id = shape.id;
      drawn.name = shape.name;
    }
    atlas.counties.push_back(std::move(county));
  }
  const auto [firstState, endState] = range(kStates);
  std::vector<TopoGeometry>* stateShapes = geometry ? &topology.objects["states"] : nullptr;
  for (std::size_t s = firstState; s < endState; ++s) {
    ShapeRecord shape = ReadShapeRecord(shapes, text, s);
    // The id must be two digits of a known state and the three spaces AddShape pads with.
    if (shape.id.size() != 5 || shape.id.substr(2) != "   " || StateForFips(shape.id.substr(0, 2)).empty()) {
      Fail("state id '" + std::string(shape.id) + "' is no state");
    }
    // Cuts the padding, so the atlas gets "02" as it was before writing.
    shape.id = shape.id.substr(0, 2);
    const std::string_view code = StateForFips(shape.id);
    atlas.states.push_back({atlas.states.size(), std::string(code), std::string(shape.name)});
    if (stateShapes) {
      TopoGeometry& drawn = stateShapes->emplace_back();
      drawn.polygons = polygons(shape, s, !oneState || code == part.state);
      drawn.id = shape.id;
      drawn.name = shape.name;
    }
  }
  // Only now are the marks complete: an arc read before the last state's polygons could be missing
  // from the table.
  if (geometry) geometry->ReadArcs(used, topology.arcs);
  return atlas;
}

// Cuts the file into views by the table. The spans must have passed ReadShapesTable for the same
// bytes, as they are not checked again.
Sections Views(std::string_view bytes, const ShapesTable& table) {
  Sections sections;
  for (const auto& [tag, span] : table) {
    sections.emplace(tag, bytes.substr(static_cast<std::size_t>(span.offset), static_cast<std::size_t>(span.length)));
  }
  return sections;
}

}  // namespace

std::string EncodeShapes(const Atlas& atlas, const CountyList& list) { return EncodeShapes(atlas, list, {}); }

std::string EncodeShapes(const Atlas& atlas, const CountyList& list, const std::vector<DrawnCountry>& drawn) {
  const Topology& topology = atlas.topology;
  // Points are stored as whole numbers on the grid, so there is nothing to write them by without a
  // transform.
  if (!topology.quantization.present) throw ShapesError("the atlas has no transform");
  const auto& q = topology.quantization;

  std::string transform;
  for (double value : {q.scale[0], q.scale[1], q.translate[0], q.translate[1]}) PutF64(transform, value);

  // The section is the count, the bounds, then the points. Arcs of 4 and 3 points begin with 2, 0,
  // 4, 7. All bounds come before the first point, hence two loops.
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
  // Counties and their shapes are paired by position, so an atlas whose counts differ is refused
  // before any is looked up.
  if (counties == topology.objects.end() || states == topology.objects.end() ||
      counties->second.size() != atlas.counties.size() || states->second.size() != atlas.states.size()) {
    throw ShapesError("the atlas is not tied to its counties and states");
  }
  Geometry geometry;
  for (const AtlasCounty& county : atlas.counties) {
    const TopoGeometry& shape = counties->second[county.geometry];
    // The name of the list the shape was matched by: the county's own, or its alias.
    const auto named = [&](const auto& place) -> std::string_view {
      return county.alias < 0 ? place.name : place.aliases.at(static_cast<std::size_t>(county.alias));
    };
    switch (county.kind) {
      case MatchKind::County:
        // The list name goes in beside the index so that Decode can tell whether the index still
        // points to the same place.
        geometry.AddShape(shape, county.fips, named(list.Counties()[county.index]), kCountyShape,
                          county.index, county.alias);
        break;
      case MatchKind::NonTarget:
        geometry.AddShape(shape, county.fips, named(list.NonTargets()[county.index]),
                          kNonTargetShape, county.index, county.alias);
        break;
      case MatchKind::Unmatched:
        // No list name, and index 0 with alias -1 by default; Decode does not look at them for
        // this kind.
        geometry.AddShape(shape, county.fips, "", kOtherShape);
        break;
    }
  }
  // Counties are added first and states after, so one number parts the two ranges: 3 counties and
  // 2 states give 0 to 3 and 3 to 5.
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

  // Holds pointers to the bodies, so these strings must stay in place and unchanged until they are
  // written out at the end.
  std::vector<std::pair<Tag, const std::string*>> sections = {
      {kTransform, &transform}, {kArcs, &arcs},          {kRings, &rings},
      {kPolygons, &polygons},   {kShapes, &shapes},      {kCounties, &countyRange},
      {kStates, &stateRange},   {kText, &geometry.text},
  };
  std::vector<std::string> drawnBytes;
  // Needed for more than speed: `sections` points at the strings in this vector, and growing it
  // would move them and leave the pointers dangling.
  drawnBytes.reserve(drawn.size());
  for (const DrawnCountry& country : drawn) {
    if (country.Shapes() != atlas.counties.size()) throw ShapesError("the country drawn ahead is not the atlas's");
    // Each country needs a tag of its own, since ReadShapesTable refuses one that is there twice.
    sections.emplace_back(DrawnTag(country.Captions()), &drawnBytes.emplace_back(country.Bytes()));
  }
  if (sections.size() > kMaxSections) throw ShapesError("more sections than a shapes file holds");
  std::string out(kShapesMagic);
  PutU32(out, kShapesVersion);
  PutU32(out, static_cast<std::uint32_t>(sections.size()));
  // Bodies start right after the table: with 8 sections at 16 + 96 = 112.
  std::size_t offset = kHeader + kSectionEntry * sections.size();
  for (const auto& [tag, body] : sections) {
    out.append(tag.data(), tag.size());
    PutU32(out, Count32(offset, "bytes"));
    PutU32(out, Count32(body->size(), "bytes"));
    offset += body->size();
  }
  // The same order as in the table above, or the offsets would not fit.
  for (const auto& section : sections) out += *section.second;
  return out;
}

// Takes the first bytes and the size of the whole file, so a caller can learn where the sections
// lie before reading them. Spans are checked against `size`, the table itself against `head` as
// well.
ShapesTable ReadShapesTable(std::string_view head, std::uint64_t size) {
  const Reader in(head);
  if (size < kHeader || head.size() < kHeader || head.substr(0, kShapesMagic.size()) != kShapesMagic) {
    Fail("not a shapes file");
  }
  const std::uint32_t version = in.U32(8);
  if (version != kShapesVersion) {
    Fail("version " + std::to_string(version) + ", not " + std::to_string(kShapesVersion));
  }
  const std::uint32_t sectionCount = in.U32(12);
  // The table must fit in the file; the test below asks whether `head` reaches as far as the table
  // does.
  if (sectionCount > kMaxSections || kHeader + kSectionEntry * sectionCount > size) {
    Fail("the section table runs past the end");
  }
  if (kHeader + kSectionEntry * sectionCount > head.size()) Fail("the section table is not all there");
  ShapesTable sections;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = kHeader + kSectionEntry * i;
    Tag tag{};
    std::memcpy(tag.data(), head.data() + at, tag.size());
    const ShapesSpan section{in.U32(at + 4), in.U32(at + 8)};
    // The offset is tested first, so the subtraction cannot go below zero. In a file of 1000
    // bytes, offset 900 takes a length of 100 but not 101.
    if (section.offset > size || section.length > size - section.offset) {
      Fail("section " + TagText(tag) + " runs past the end");
    }
    if (!sections.emplace(tag, section).second) Fail("section " + TagText(tag) + " is there twice");
  }
  return sections;
}

// Tells a caller which sections to load before the DecodeShapes that takes them one by one.
std::vector<ShapesTag> SectionsOfPart(const ShapesTable& table, const ShapesPart& part) {
  std::vector<ShapesTag> tags = {kShapes, kCounties, kStates, kText};
  // One state's part still names these sections whole; the choice of arcs is made in Decode.
  if (part.arcs != ShapesPart::Arcs::None) tags.insert(tags.end(), {kTransform, kArcs, kRings, kPolygons});
  // What the table lacks is told as missing when the sections are read.
  std::erase_if(tags, [&](const ShapesTag& tag) { return !table.contains(tag); });
  return tags;
}

// For a file held in memory: the head is cut short if the file is, while the true size is what the
// spans are checked against.
Atlas DecodeShapes(std::string_view bytes, const CountyList& list) {
  const ShapesTable table = ReadShapesTable(bytes.substr(0, kShapesHeadBytes), bytes.size());
  return Decode(Views(bytes, table), list, ShapesPart{});
}

Atlas DecodeShapes(const std::map<ShapesTag, std::string>& sections, const CountyList& list,
                   const ShapesPart& part) {
  // Views into the caller's strings, which are not copied for the decoding.
  Sections views;
  for (const auto& [tag, bytes] : sections) views.emplace(tag, bytes);
  return Decode(views, list, part);
}

}  // namespace countylog
