/*
 * Turns TopoJSON text into a Topology and joins arcs into rings of points. Decoding goes in a
 * fixed order: the text becomes a json document, then the transform is read, then the arcs in
 * plane units, then the objects. The arcs come before the objects because each arc reference is
 * checked against the arc count as it is read. Broken rules are reported through Fail as
 * TopologyError, and the json document is taken apart on success and failure alike. Joining a ring
 * does no checking of its own and relies on the ranges established while decoding.
 */
#include "commands/map/topojson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace countylog {
namespace {

using nlohmann::json;

// The largest absolute x or y accepted, inclusive, tested after the transform has been applied.
constexpr double kFarthest = 1e9;

[[noreturn]] void Fail(const std::string& what) { throw TopologyError("TopoJSON: " + what); }

double Number(const json& value, const std::string& where) {
  if (!value.is_number()) Fail(where + " is not a number");
  double number = value.get<double>();
  if (!std::isfinite(number)) Fail(where + " is not finite");
  return number;
}

// The flag, not the numbers, decides how positions are read: a transform with scale 1 and
// translate 0 still makes them differences.
struct Transform {
  bool quantized = false;
  double scale[2] = {1, 1};
  double translate[2] = {0, 0};
};

Transform ReadTransform(const json& document) {
  Transform transform;
  auto found = document.find("transform");
  if (found == document.end()) return transform;
  const json& t = *found;
  if (!t.is_object()) Fail("transform is not an object");
  // Both pairs are checked before the indexing below, because operator[] on a const json has no
  // defined result for a missing key.
  for (const char* key : {"scale", "translate"}) {
    auto pair = t.find(key);
    if (pair == t.end() || !pair->is_array() || pair->size() != 2) {
      Fail(std::string("transform.") + key + " is not a pair of numbers");
    }
  }
  for (int i = 0; i < 2; ++i) {
    transform.scale[i] = Number(t["scale"][i], "transform.scale");
    transform.translate[i] = Number(t["translate"][i], "transform.translate");
  }
  transform.quantized = true;
  return transform;
}

ArcTable ReadArcs(const json& document, const Transform& transform) {
  auto found = document.find("arcs");
  if (found == document.end() || !found->is_array()) Fail("arcs is not an array");
  // An arc reference is an int, and ~i of the last arc must be one too.
  if (found->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    Fail("more arcs than a reference can name");
  }
  ArcTable arcs;
  std::size_t positions = 0;
  // Counts positions first so that the table can reserve its space once; an arc that is not an
  // array counts as zero here and is refused in the next loop.
  for (const json& arc : *found) positions += arc.is_array() ? arc.size() : 0;
  arcs.Reserve(found->size(), positions);
  for (const json& arc : *found) {
    // The table counts only ended arcs, so its size is the zero-based number of the arc being
    // read.
    if (!arc.is_array() || arc.empty()) Fail("arc " + std::to_string(arcs.size()) + " has no positions");
    // Quantized positions: the first absolute, each next one a difference from the one before.
    double x = 0;
    double y = 0;
    for (const json& position : arc) {
      if (!position.is_array() || position.size() < 2) {
        Fail("arc " + std::to_string(arcs.size()) + " holds a position that is not a pair");
      }
      double px = Number(position[0], "a position");
      double py = Number(position[1], "a position");
      MapPoint point{px, py};
      if (transform.quantized) {
        // The running sum stays in quantized units and is scaled afresh for each point. With scale
        // 0.5 and translate 10, x values 4, 2, -1 sum to 4, 6, 5 and give 12, 13, 12.5.
        x += px;
        y += py;
        point = {x * transform.scale[0] + transform.translate[0],
                 y * transform.scale[1] + transform.translate[1]};
      }
      // A plane of shapes drawn to a tenth: far beyond this a coordinate has no place on it.
      if (!(std::abs(point.x) <= kFarthest && std::abs(point.y) <= kFarthest)) {
        // A NaN ends up here too, since the test is a negated <=; a sum that overflows to infinity
        // gives one when the scale is zero.
        Fail("arc " + std::to_string(arcs.size()) + " reaches past " + std::to_string(kFarthest));
      }
      arcs.Add(point);
    }
    arcs.EndArc();
  }
  return arcs;
}

// Keeps each reference with its sign, which carries the direction of the walk. An empty ring is
// accepted.
ArcRing ReadRing(const json& ring, std::size_t arcCount) {
  if (!ring.is_array()) Fail("a ring is not an array of arc numbers");
  ArcRing arcs;
  arcs.reserve(ring.size());
  for (const json& reference : ring) {
    if (!reference.is_number_integer()) Fail("an arc reference is not an integer");
    // Checked as the integer the text holds: a number past 2^63 is no negative one, and the
    // arc a negative one names is ~value, which no value overflows.
    const auto past = [&](const std::string& text) {
      Fail("arc reference " + text + " is past the " + std::to_string(arcCount) + " arcs");
    };
    if (reference.is_number_unsigned()) {
      const auto value = reference.get<unsigned long long>();
      if (value >= arcCount) past(std::to_string(value));
      // Fits an int because ReadArcs refuses a topology with more arcs than an int can number.
      arcs.push_back(static_cast<int>(value));
    } else {
      const auto value = reference.get<long long>();
      // With 5 arcs, -1 to -5 name arcs 4's range from 0 up, as ~(-5) is 4; -6 would name arc 5
      // and is refused.
      if ((value < 0 ? ~value : value) >= static_cast<long long>(arcCount)) {
        past(std::to_string(value));
      }
      arcs.push_back(static_cast<int>(value));
    }
  }
  return arcs;
}

ArcPolygon ReadPolygon(const json& rings, std::size_t arcCount) {
  if (!rings.is_array()) Fail("a polygon is not an array of rings");
  ArcPolygon polygon;
  for (const json& ring : rings) polygon.push_back(ReadRing(ring, arcCount));
  return polygon;
}

TopoGeometry ReadGeometry(const json& geometry, std::size_t arcCount) {
  if (!geometry.is_object()) Fail("a geometry is not an object");
  TopoGeometry result;
  // The id is read before the type so that the messages below can name the geometry. Leading zeros
  // survive only in a text id: "01001" stays as it is, while the number 1001 becomes "1001".
  if (auto id = geometry.find("id"); id != geometry.end()) {
    if (id->is_string()) {
      result.id = id->get<std::string>();
    } else if (id->is_number_unsigned()) {
      // Tested before the signed case, because is_number_integer is true of both and a value of
      // 2^63 or more would not fit a long long.
      result.id = std::to_string(id->get<unsigned long long>());
    } else if (id->is_number_integer()) {
      result.id = std::to_string(id->get<long long>());
    } else if (!id->is_null()) {
      Fail("a geometry id is neither text nor an integer");
    }
  }
  // Unlike a bad id, properties or a name of the wrong kind are passed over, leaving the name
  // empty.
  if (auto properties = geometry.find("properties");
      properties != geometry.end() && properties->is_object()) {
    if (auto name = properties->find("name"); name != properties->end() && name->is_string()) {
      result.name = name->get<std::string>();
    }
  }
  auto type = geometry.find("type");
  // A null geometry keeps its id and name and has no polygons.
  if (type == geometry.end() || type->is_null()) return result;
  if (!type->is_string()) Fail("a geometry type is not text");
  const auto& kind = type->get_ref<const std::string&>();
  auto arcs = geometry.find("arcs");
  if (kind == "Polygon" || kind == "MultiPolygon") {
    if (arcs == geometry.end() || !arcs->is_array()) Fail(kind + " " + result.id + " has no arcs");
    // The two kinds differ by one level of nesting: a Polygon's arcs are its rings, a
    // MultiPolygon's are polygons that each hold rings.
    if (kind == "Polygon") {
      result.polygons.push_back(ReadPolygon(*arcs, arcCount));
    } else {
      for (const json& polygon : *arcs) result.polygons.push_back(ReadPolygon(polygon, arcCount));
    }
    return result;
  }
  Fail("geometry " + result.id + " is a " + kind + ", not a polygon");
}

// Builds the document as json's own parser does, but into a document the caller owns, and
// refuses nesting deeper than any topology has: so the document can always be taken apart by
// TearDown, whose depth is bounded and which takes no memory.
class BoundedDocument {
 public:
  explicit BoundedDocument(json& document) : dom_(document) {}
  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(json::string_t& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  // The depth is tested first, so a container that is too deep never reaches the document.
  bool start_object(std::size_t size) { return Deeper() && dom_.start_object(size); }
  bool key(json::string_t& value) { return dom_.key(value); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return Deeper() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // A template because the parser reports errors of several exception types. The wrapped builder
  // throws them by default, and DecodeTopology turns them into TopologyError.
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

 private:
  static constexpr int kDeepest = 64;
  bool Deeper() {
    // The 64th open container passes and the 65th throws. Objects and arrays share the count, and
    // each end call gives its level back.
    if (++depth_ > kDeepest) Fail("nested more than 64 deep");
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
};

// Empties a document from its leaves up. json's own destructor takes memory for a work list
// (and a destructor must not fail); emptied containers need none.
void TearDown(json& value) {
  if (value.is_array()) {
    auto& items = value.get_ref<json::array_t&>();
    // Children are emptied before clear, so the destructors it runs meet only values with nothing
    // nested inside.
    for (json& item : items) TearDown(item);
    items.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<json::object_t&>();
    for (auto& member : members) TearDown(member.second);
    members.clear();
  }
}

Topology ReadTopology(const json& document) {
  // The object test must come first, since value() throws a json exception on anything else.
  if (!document.is_object() || document.value("type", json()) != "Topology") {
    Fail("the document is not a Topology");
  }
  Topology topology;
  const Transform transform = ReadTransform(document);
  // A record of the transform only: the arcs read next already have it applied, so it must not be
  // applied to them again.
  topology.quantization = {transform.quantized,
                           {transform.scale[0], transform.scale[1]},
                           {transform.translate[0], transform.translate[1]}};
  topology.arcs = ReadArcs(document, transform);
  auto objects = document.find("objects");
  if (objects == document.end() || !objects->is_object()) Fail("objects is not an object");
  for (const auto& [name, object] : objects->items()) {
    std::vector<TopoGeometry> geometries;
    if (object.is_object() && object.value("type", json()) == "GeometryCollection") {
      auto members = object.find("geometries");
      if (members == object.end() || !members->is_array()) Fail(name + " has no geometries");
      geometries.reserve(members->size());
      for (const json& geometry : *members) {
        geometries.push_back(ReadGeometry(geometry, topology.arcs.size()));
      }
    } else {
      // An object that is not a collection is read as a single geometry and stored as a list of
      // one.
      geometries.push_back(ReadGeometry(object, topology.arcs.size()));
    }
    topology.objects.emplace(name, std::move(geometries));
  }
  return topology;
}

}  // namespace

Topology DecodeTopology(std::string_view text) {
  // Declared outside the try so that the handler can still reach it, including a document left
  // half built by a parse error.
  json document;
  try {
    try {
      BoundedDocument builder(document);
      // The result needs no test, because a syntax error throws instead of returning false.
      json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const json::exception& error) {
      Fail(std::string("not JSON: ") + error.what());
    }
    Topology topology = ReadTopology(document);
    TearDown(document);
    return topology;
  } catch (...) {
    // Catches everything, running out of memory included, and passes it on unchanged once the
    // document is emptied.
    TearDown(document);
    throw;
  }
}

std::vector<MapPoint> RingPoints(const Topology& topology, const ArcRing& ring) {
  std::vector<MapPoint> points;
  AppendRingPoints(topology, ring, points);
  return points;
}

void AppendRingPoints(const Topology& topology, const ArcRing& ring, std::vector<MapPoint>& points) {
  // Marks where this ring begins, so that points already in the buffer do not make its first arc
  // lose its first point.
  const std::size_t start = points.size();
  for (int reference : ring) {
    const auto& arc = topology.arcs[static_cast<std::size_t>(ArcIndex(reference))];
    // Each arc starts where the one before it ended: that point is kept once.
    std::size_t skip = points.size() == start ? 0 : 1;
    // For arc 0 = A B C and arc 1 = A D C, the ring [0, ~1] gives A B C, then D A: the walk back
    // skips C. A closed ring therefore ends on its first point again.
    if (reference >= 0) {
      for (std::size_t i = skip; i < arc.size(); ++i) points.push_back(arc[i]);
    } else {
      // Decoded arcs have at least one position, so the subtraction cannot wrap; a one-position
      // arc after the first adds nothing.
      for (std::size_t i = arc.size() - skip; i-- > 0;) points.push_back(arc[i]);
    }
  }
}

}  // namespace countylog
