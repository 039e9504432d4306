// What the map shows: each atlas shape's fill, tooltip and name, the title and the legend.
#pragma once

#include <string>
#include <string_view>

#include "commands/award/county_list.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/svg_map.h"

namespace countylog {

// The whole country, or one state alone (upper-case code) when state is not empty.
MapDrawing ComposeMap(const Atlas& atlas, const CountyList& list, const CountyTally& tally,
                      std::string_view state);

}  // namespace countylog
