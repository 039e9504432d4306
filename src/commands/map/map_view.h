// What the map shows: each atlas shape's fill, tooltip and name, the title and the legend.
#pragma once

#include <string>
#include <string_view>

#include "commands/award/county_list.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/svg_map.h"

namespace countylog {

// What a map draws, in the order drawn: the shapes (each its geometry and id), the outlined
// states, the district lines; and whether it is named. Of the whole country, or one state alone
// (upper-case code) when state is not empty.
MapDrawing MapOutline(const Atlas& atlas, std::string_view state);

// The map of the outline, each shape's fill, tooltip and name, the title and the legend.
MapDrawing ComposeMap(const Atlas& atlas, const CountyList& list, const CountyTally& tally,
                      std::string_view state);

}  // namespace countylog
