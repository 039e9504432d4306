// The atlas's county shapes, each tied to the award's county or to a place that is no target.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "commands/data_file.h"
#include "commands/map/drawn_country.h"
#include "commands/map/topojson.h"
#include "log/system_calls.h"

namespace countylog {

struct AtlasCounty {
  std::size_t geometry = 0;  // its place in the "counties" collection
  std::string fips;          // five digits
  std::string state;         // USPS code
  std::string name;          // as the atlas names it: the borough, for Alaska
  MatchKind kind = MatchKind::Unmatched;
  std::size_t index = 0;     // into the list's Counties() or NonTargets(), as kind says
  int alias = -1;            // the county's alias its name is (an Alaska borough), else -1
};

struct AtlasState {
  std::size_t geometry = 0;  // its place in the "states" collection
  std::string code;          // USPS code
  std::string name;          // "Mississippi"
};

struct Atlas {
  Topology topology;  // the arcs read; none at all when the country is drawn ahead
  std::vector<AtlasCounty> counties;  // in the atlas's order
  std::vector<AtlasState> states;     // in the atlas's order
  std::optional<DrawnCountry> drawnAhead;
  const AtlasState* State(std::string_view code) const;
};

// USPS code of a two-digit state FIPS code; empty for one that names no state.
std::string_view StateForFips(std::string_view fips);
// One of the 50 states or DC, in upper case: what the map can draw alone.
bool IsAtlasState(std::string_view code);

// Ties every county shape to the list: by FIPS for the independent cities (Virginia's 51500 and
// up, Baltimore 24510, St. Louis 29510, Carson City 32510) and the District of Columbia, else by
// name within its state with the matcher, an Alaska borough thus to its judicial district.
// A shape the list does not know stays Unmatched.
Atlas TieAtlas(Topology topology, const CountyList& list);

// Why the shapes are not the award's map: empty when every county of the list has a shape.
std::string UncoveredCounties(const Atlas& atlas, const CountyList& list);

// What the shapes file is called where it is found wrong; the shipped one is under 1 MB.
inline constexpr DataFileKind kAtlasFile{"the county shapes", "are", 64 << 20};

// The shapes file (see shapes_file.h) from its install location, else from the build, tied to
// the list; throws CommandFailure naming the file when none can be read, or when it is no
// shapes file or leaves a county of the list without a shape.
Atlas LoadDefaultAtlas(const CountyList& list);
Atlas LoadDefaultAtlas(const CountyList& list, SystemCalls& system);
Atlas LoadAtlasFile(const CountyList& list, SystemCalls& system, const std::string& path);
// The same for one map, from the first of the paths that exists (AtlasPaths(), say), as little
// of the file read as the map draws from: one state's shapes with their arcs, the others'
// without; or the whole country drawn ahead in the frame of its own picture (`captions`) or of
// its page, without arcs, when the file holds it, else with them.
Atlas LoadMapAtlas(const CountyList& list, SystemCalls& system, const std::vector<std::string>& paths,
                   std::string_view state, bool captions);
std::vector<std::string> AtlasPaths();

// The shapes file read once and checked whole as LoadDefaultAtlas checks it, then each state's
// atlas made from it alone (its own shapes with their arcs, the others' without): one state's
// shapes held at a time.
class StateAtlases {
 public:
  StateAtlases(const CountyList& list, SystemCalls& system);
  Atlas Of(std::string_view state) const;

 private:
  const CountyList& list_;
  std::string path_;
  std::map<std::array<char, 4>, std::string> sections_;  // by tag, as the shapes file holds them
};

}  // namespace countylog
