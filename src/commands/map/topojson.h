// TopoJSON: shapes as rings of shared arcs, positions quantized and delta-encoded.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace countylog {

struct MapPoint {
  double x = 0;
  double y = 0;
  bool operator==(const MapPoint&) const = default;
};

// An arc reference: i is arc i as stored, ~i (negative) is arc i walked backwards.
using ArcRing = std::vector<int>;
using ArcPolygon = std::vector<ArcRing>;  // the outer ring, then its holes

struct TopoGeometry {
  std::string id;    // a number id is kept as its decimal text
  std::string name;  // properties.name, empty when absent
  std::vector<ArcPolygon> polygons;  // a Polygon is one; a null geometry none
};

// The transform of a quantized topology: a plane position is q * scale + translate.
struct Quantization {
  bool present = false;
  double scale[2] = {1, 1};
  double translate[2] = {0, 0};
};

struct Topology {
  Quantization quantization;
  std::vector<std::vector<MapPoint>> arcs;  // positions in plane units, transform applied
  std::map<std::string, std::vector<TopoGeometry>, std::less<>> objects;
};

class TopologyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a Topology document; objects must be GeometryCollections of polygons.
// Throws TopologyError naming what is wrong.
Topology DecodeTopology(std::string_view json);

// The arcs of a ring joined end to start, each shared end point once.
std::vector<MapPoint> RingPoints(const Topology& topology, const ArcRing& ring);
// The same, after the points already in `points`, for a caller that reuses one buffer.
void AppendRingPoints(const Topology& topology, const ArcRing& ring, std::vector<MapPoint>& points);

// The arc number a reference names, whichever way it is walked.
inline int ArcIndex(int reference) { return reference < 0 ? ~reference : reference; }

}  // namespace countylog
