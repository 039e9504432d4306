// The map's shapes file on arbitrary bytes: refused with a reason, or read into shapes that
// the map then composes and draws; no read outside the bytes, no undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_view.h"
#include "commands/map/shapes_file.h"
#include "commands/map/svg_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace countylog;
  static const CountyList list = CountyList::Parse(
      "MS\tJackson\tcounty\t\nAL\tAutauga\tcounty\t\nAK\tSecond Judicial District\tcounty\tNome\n"
      "VA\tNorfolk City\tindependent-city\t\n");
  static const Adjacency adjacency = Adjacency::Parse("", list);
  static const CountyTally tally = TallyCounties(AwardLog({}, list, adjacency), AwardFilter{});
  Atlas atlas;
  try {
    atlas = DecodeShapes(std::string_view(reinterpret_cast<const char*>(data), size), list);
  } catch (const ShapesError&) {
    return 0;
  }
  for (std::string_view state : {"", "AK", "MS"}) DrawMapSvg(atlas.topology, ComposeMap(atlas, list, tally, state));
  return 0;
}
