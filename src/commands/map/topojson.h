// TopoJSON: shapes as rings of shared arcs, positions quantized and delta-encoded.
#pragma once

#include <cstddef>
#include <map>
#include <span>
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

// Every arc's positions in one block, in plane units with the transform applied: arc i is
// the positions from starts[i] up to starts[i + 1].
class ArcTable {
 public:
  std::size_t size() const { return starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  std::span<const MapPoint> operator[](std::size_t arc) const {
    return std::span<const MapPoint>(points_).subspan(starts_[arc], starts_[arc + 1] - starts_[arc]);
  }
  void Reserve(std::size_t arcs, std::size_t points) {
    starts_.reserve(arcs + 1);
    points_.reserve(points);
  }
  // An arc is given position by position, then ended.
  void Add(MapPoint point) { points_.push_back(point); }
  void EndArc() { starts_.push_back(points_.size()); }
  bool operator==(const ArcTable&) const = default;

 private:
  std::vector<MapPoint> points_;
  std::vector<std::size_t> starts_{0};
};

struct Topology {
  Quantization quantization;
  ArcTable arcs;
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
