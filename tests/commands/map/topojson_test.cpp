/*
 * Tests the decoding of TopoJSON text into arcs and named objects, and the joining of arcs into
 * rings of points. One small topology, kTwoSquares, serves both: DecodeTopology turns its
 * delta-coded grid steps into absolute positions and keeps polygons as signed arc references,
 * which RingPoints then follows through the decoded arcs. A reference n of zero or more means arc
 * n forwards, a negative one means arc ~n backwards. The last test feeds in malformed texts and
 * expects a TopologyError whose message names the fault.
 */
#include "commands/map/topojson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace countylog {
namespace {

// std::span has no operator==, so the arc is copied into a vector that EXPECT_EQ can compare.
std::vector<MapPoint> Points(std::span<const MapPoint> arc) { return {arc.begin(), arc.end()}; }

// Two squares side by side sharing arc 1 (x = 2), on a grid of 0.5 units shifted by (10, 20).
constexpr const char* kTwoSquares = R"({
  "type": "Topology",
  "transform": {"scale": [0.5, 0.5], "translate": [10, 20]},
  "objects": {
    "counties": {"type": "GeometryCollection", "geometries": [
      {"type": "Polygon", "id": "28049", "properties": {"name": "Hinds"}, "arcs": [[0, 1]]},
      {"type": "MultiPolygon", "id": 1001, "arcs": [[[2, -2]], [[3]]]},
      {"type": null, "id": "99999"}
    ]}
  },
  "arcs": [
    [[4, 0], [-4, 0], [0, 4], [4, 0]],
    [[4, 4], [0, -4]],
    [[4, 4], [4, 0], [0, -4], [-4, 0]],
    [[20, 20], [2, 0], [0, 2], [-2, -2]]
  ]
})";

TEST(DecodeTopology, UndoesTheDeltasAndTheTransform) {
  Topology topology = DecodeTopology(kTwoSquares);
  ASSERT_EQ(topology.arcs.size(), 4u);
  // Positions are steps to be summed, then scaled and shifted: the second step [-4, 0] takes the
  // sum from (4, 0) to (0, 0), which becomes (0 * 0.5 + 10, 0 * 0.5 + 20) = (10, 20).
  EXPECT_EQ(Points(topology.arcs[0]), (std::vector<MapPoint>{{12, 20}, {10, 20}, {10, 22}, {12, 22}}));
  // The sum restarts with the arc: [4, 4] gives (12, 22), where carrying on from arc 0's end would
  // give (14, 24).
  EXPECT_EQ(Points(topology.arcs[1]), (std::vector<MapPoint>{{12, 22}, {12, 20}}));

  const auto& counties = topology.objects.at("counties");
  ASSERT_EQ(counties.size(), 3u);
  EXPECT_EQ(counties[0].id, "28049");
  EXPECT_EQ(counties[0].name, "Hinds");
  EXPECT_EQ(counties[1].id, "1001");  // a number id as its digits
  // 2^64 - 1 is past the signed 64-bit range and a double rounds it to 2^64, so reading the id
  // through either would change its digits.
  EXPECT_EQ(DecodeTopology(R"({"type":"Topology","arcs":[],"objects":{"c":{"type":null,)"
                           R"("id":18446744073709551615}}})")
                .objects.at("c")[0]
                .id,
            "18446744073709551615");
  // A geometry without properties decodes with an empty name and is no error.
  EXPECT_EQ(counties[1].name, "");
  ASSERT_EQ(counties[1].polygons.size(), 2u);
  EXPECT_EQ(counties[1].polygons[0], (ArcPolygon{{2, -2}}));
  // A geometry of null type keeps its place in the list, which is why the size above is 3, but has
  // no polygons.
  EXPECT_TRUE(counties[2].polygons.empty());
}

TEST(RingPoints, JoinsArcsOnceAtEachSharedEndAndWalksReversedArcsBackwards) {
  Topology topology = DecodeTopology(kTwoSquares);
  const auto& counties = topology.objects.at("counties");
  // Arc 0 has four points and arc 1 two; (12,22) ends one and starts the other and is kept once,
  // so the ring has five.
  EXPECT_EQ(RingPoints(topology, counties[0].polygons[0][0]),
            (std::vector<MapPoint>{{12, 20}, {10, 20}, {10, 22}, {12, 22}, {12, 20}}));
  // Arc 1 backwards, (12,20) to (12,22), after arc 2 ends at (12,20).
  EXPECT_EQ(RingPoints(topology, counties[1].polygons[0][0]),
            (std::vector<MapPoint>{{12, 22}, {14, 22}, {14, 20}, {12, 20}, {12, 22}}));
  // A lone arc is returned as an open line: RingPoints does not add a closing point.
  EXPECT_EQ(RingPoints(topology, {~1}), (std::vector<MapPoint>{{12, 20}, {12, 22}}));
}

TEST(DecodeTopology, PositionsWithoutTransformAreAbsolute) {
  Topology topology = DecodeTopology(
      R"({"type":"Topology","objects":{},"arcs":[[[1.5,2],[3,4.25]]]})");
  // The second position stays (3, 4.25); summed as a step it would be (4.5, 6.25).
  EXPECT_EQ(Points(topology.arcs[0]), (std::vector<MapPoint>{{1.5, 2}, {3, 4.25}}));
}

TEST(DecodeTopology, RefusesWhatIsNoTopologyOfPolygons) {
  // One valid arc for the cases whose fault lies elsewhere. It leaves 0 and -1 (~0) as the
  // references in range, so 1 and -2 (~1) are the nearest ones refused.
  const std::string arcs = R"("arcs":[[[0,0],[1,1]]])";
  const struct {
    std::string json;
    std::string says;
  } cases[] = {
      {"", "not JSON"},
      {R"({"type":"Topology","objects":{})", "not JSON"},
      {R"({"type":"FeatureCollection","objects":{},)" + arcs + "}", "not a Topology"},
      {R"({"type":"Topology","objects":{}})", "arcs is not an array"},
      {R"({"type":"Topology","objects":{},"arcs":[[]]})", "arc 0 has no positions"},
      {R"({"type":"Topology","objects":{},"arcs":[[[0]]]})", "not a pair"},
      {R"({"type":"Topology","objects":{},"arcs":[[["a",0]]]})", "not a number"},
      {R"({"type":"Topology","objects":{},"arcs":[[[2e9,0]]]})", "arc 0 reaches past"},
      {R"({"type":"Topology","transform":{"scale":[1e300,1],"translate":[0,0]},"objects":{},)"
       R"("arcs":[[[1e300,0]]]})", "arc 0 reaches past"},
      {R"({"type":"Topology","transform":{"scale":[1]},"objects":{},)" + arcs + "}",
       "transform.scale"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[1]]}},)" + arcs + "}",
       "arc reference 1 is past the 1 arcs"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[-2]]}},)" + arcs + "}",
       "arc reference -2"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[0.5]]}},)" + arcs + "}",
       "not an integer"},
      // References at the ends of the integers JSON numbers are read as: none wraps round to
      // an arc (2^64 - 1 is no ~0, -2^63 has no negation).
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[-9223372036854775808]]}},)" +
           arcs + "}",
       "arc reference -9223372036854775808 is past the 1 arcs"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[18446744073709551615]]}},)" +
           arcs + "}",
       "arc reference 18446744073709551615 is past the 1 arcs"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[9223372036854775807]]}},)" +
           arcs + "}",
       "arc reference 9223372036854775807 is past"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[-4294967297]]}},)" + arcs + "}",
       "arc reference -4294967297 is past"},
      {R"({"type":"Topology","objects":{"c":{"type":"Polygon","arcs":[[4294967296]]}},)" + arcs + "}",
       "arc reference 4294967296 is past"},
      {R"({"type":"Topology","objects":{"c":{"type":"Point","coordinates":[0,0]}},)" + arcs + "}",
       "is a Point, not a polygon"},
      {R"({"type":"Topology","objects":{"c":{"type":"GeometryCollection"}},)" + arcs + "}",
       "c has no geometries"},
  };
  for (const auto& c : cases) {
    try {
      DecodeTopology(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const TopologyError& error) {
      // The message need only contain the expected words, so the text around them may change
      // without breaking the case.
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.json << " gave: " << error.what();
    }
  }
}

}  // namespace
}  // namespace countylog
