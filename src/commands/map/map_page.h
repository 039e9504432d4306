// The map in one HTML page that opens from disk: the drawing, the progress of each state,
// and the records whose county the award does not know.
#pragma once

#include <string>
#include <string_view>

#include "commands/award/county_list.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/svg_map.h"

namespace countylog {

// The page's text before its picture and after it.
struct PageAround {
  std::string before, after;
};
PageAround MapPageAround(const MapDrawing& drawing, const Atlas& atlas, const CountyList& list,
                         const CountyTally& tally, std::string_view state);

// svgDocument as DrawMapSvg writes it; state the one drawn, empty for all.
std::string MapPage(std::string_view svgDocument, const MapDrawing& drawing, const Atlas& atlas,
                    const CountyList& list, const CountyTally& tally, std::string_view state);

}  // namespace countylog
